#pragma once

#include "EventList.h"
#include "TraceFeatures.h"

#include <functional>
#include <memory>

// One event of a log read by TEventStream, handed on once nothing read later can change
// it. Valid only during the call.
struct TStreamedEvent {
    // Index() is the record number less 1; LineNo, FilePos, StartTime, Channel, Direction,
    // Kind and Finished as the load made them; SampleCount is the event's own segment when
    // the features are worked out, else 0.
    const TEvent &Event;
    int Next;                       // NextEventOnChannel: the event that continues the trace, or -1
    const TTraceFeatures *Features; // the whole trace's (continuations included) with SetFeatures; else null
};

// A streaming pass over a log, for answers that need each event once and not the whole
// list (info, counts, features, queue). It loads the file through TEventList::Load itself
// (the same boxes, skipped lines, failures and line numbers) and
// hands each event to OnEvent in record order as soon as it is complete, then drops it,
// so memory does not grow with the log. With SetFeatures, each event's trace features are
// worked out in the same pass, the trace being the one FillSeries reads; an event then
// waits until its whole trace has ended (and the events after it wait with it, so a trace
// that no finish record ends holds every later event until the end of the file).
class TEventStream {
public:
    TEventStream();
    ~TEventStream();
    TEventStream(const TEventStream &) = delete;
    TEventStream &operator=(const TEventStream &) = delete;

    void SetFeatures(bool on) { FFeatures = on; }
    // As TEventList::SetReadPastBadLines.
    void SetReadPastBadLines(bool on) { FList.SetReadPastBadLines(on); }

    // Called once per event, in record order.
    std::function<void(const TStreamedEvent &)> OnEvent;

    // Reads file. False when the load failed, with its message in failure; the events read
    // before the failure are handed on all the same (their traces read on past it as
    // FillSeries reads them). When the file could not be opened, List().DataFile() is not
    // open and no event was handed on.
    bool Run(const QString &file, QString &failure);

    // The list the pass loads through: the kind counts, Count(), SkippedLines(),
    // LoadedSize() and the data file of the last Run. It holds no events afterwards.
    TEventList &List() { return FList; }
    const TEventList &List() const { return FList; }

private:
    struct TState;
    void Deliver();
    void Hand(int i, const TTraceFeatures *features);
    TEventList FList;
    std::unique_ptr<TState> FState;
    bool FFeatures = false;
};
