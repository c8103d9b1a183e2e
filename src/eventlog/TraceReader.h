#pragma once

#include <QtGlobal>
#include <memory>
#include <type_traits>

class TDataFile;
class TEvent;
class TEventList;

// A callable that takes one sample, passed by reference without copying or allocating:
// it is called once per sample, so it must be cheaper than std::function. It refers to
// the callable it was made from, which must outlive the call that receives it.
class TSampleSink {
public:
    template <typename F, typename = std::enable_if_t<
                              !std::is_same_v<std::decay_t<F>, TSampleSink> && std::is_invocable_v<F &, int>>>
    TSampleSink(F &&f) // NOLINT: implicit, so a lambda can be passed directly
        : FObject(const_cast<void *>(static_cast<const void *>(std::addressof(f)))),
          FCall([](void *o, int v) { (*static_cast<std::remove_reference_t<F> *>(o))(v); })
    {
    }
    void operator()(int value) const { FCall(FObject, value); }

private:
    void *FObject;
    void (*FCall)(void *, int);
};

// Reads traces again from a log through a line reader: the samples of a loaded event's
// trace, continuations followed, or the samples of one segment. It keeps nothing of its
// own, so one is made for each read.
class TTraceReader {
public:
    // The traces of list's events, through the list's own reader.
    explicit TTraceReader(TEventList &list);
    // Segments of file alone (CountSamples); FillSeries needs a list.
    explicit TTraceReader(TDataFile &file, TEventList *list = nullptr);

    // Passes every sample of channel (1 to 4) of event's trace to addPoint in file order,
    // following the list's continuations, and sets SampleCount of every event of the
    // chain. event must be one of the list's events. The trace stops at a start record of
    // the channel that is not the continuation, whether the load made an event of it or
    // not. Leaves the reader's FilePos and LineNo where the trace ended. EFileChanged when
    // the file ends before the data the list was loaded from.
    void FillSeries(int channel, TEvent *event, TSampleSink addPoint);
    // Samples of channel from offset to the end of that one segment (the next start or
    // finish record of the channel, or the end of the file).
    int CountSamples(int channel, qint64 offset);

private:
    void Begin();
    void CheckEnd(int index) const; // index: the record's event, or -1

    TDataFile &FFile;
    TEventList *FList;
};
