#pragma once

#include "TraceShape.h"
#include "eventlog/EventList.h"

#include <functional>
#include <memory>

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
// the traces still open are held, so memory does not grow with the log.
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
    void Deliver();
    void Hand(int i, const std::vector<signed char> &samples, const QString *failure);
    TEventList FList;
    std::unique_ptr<TState> FState;
};
