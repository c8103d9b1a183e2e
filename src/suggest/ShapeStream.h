#pragma once

#include "TraceShape.h"
#include "eventlog/EventList.h"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

// One record of a log and the shape of its whole trace (continuations followed), handed
// on by TShapeStream. Valid only during the call.
struct TShapedRecord {
    const TEvent &Event;
    const TTraceShape &Shape;
    const QString *Failure; // the trace could not be read to its end: why; else null
};

// The one pass that the suggestions need: the log loaded as TEventList::Load does (the
// same boxes, skipped lines and failures), every trace walked as the graph reads it, each
// record handed to OnRecord in record order once its trace has ended, then dropped. Only
// the traces still open, and a few batches of records whose shapes other threads are
// working out, are held, so memory does not grow with the log.
class TShapeStream {
public:
    TShapeStream();
    ~TShapeStream();
    TShapeStream(const TShapeStream &) = delete;
    TShapeStream &operator=(const TShapeStream &) = delete;

    std::function<void(const TShapedRecord &)> OnRecord;
    // False when the load failed (its message in failure); the records read before it are
    // handed on all the same. When the file could not be opened, List().DataFile() is not
    // open and nothing was handed on.
    bool Run(const QString &file, QString &failure);
    TEventList &List() { return FList; }
    // As TEventList::SetQuiet: no box for a bad line (a pass on a worker thread).
    void SetQuiet(bool on) { FList.SetQuiet(on); }

private:
    struct TState;
    // Records whose shapes other threads work out, handed on in order when done.
    struct TBatch {
        std::vector<TEvent> Events;
        std::vector<qsizetype> Ends; // of each record's samples in Samples
        std::vector<signed char> Samples;
        std::vector<std::pair<int, int>> Starts; // the start records' two integers
        std::vector<std::pair<size_t, QString>> Failures; // by place in the batch
        std::vector<TTraceShape> Shapes;
    };
    void Deliver();
    void Hand(int i, const std::vector<signed char> &samples, const QString *failure);
    // The batch being filled goes to a thread; done batches are handed on (all of them
    // when all is set).
    void Submit(bool all = false);
    void HandOn(TBatch &batch);
    std::unique_ptr<TBatch> FBatch;
    std::deque<std::pair<std::unique_ptr<TBatch>, std::future<void>>> FRunning;
    TEventList FList;
    std::unique_ptr<TState> FState;
};
