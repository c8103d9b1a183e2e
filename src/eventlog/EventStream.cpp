#include "EventStream.h"

#include "TraceFeatureState.h"
#include "TraceReader.h"

// The walk's events: the list's newest event, when the start record just read made it.
struct TEventStream::TState : TTraceFeatureState {
    const TEventList &List;
    int Seen = 0;
    explicit TState(const TEventList &list) : List(list) {}
    int EventAt()
    {
        const int k = List.Count() - 1;
        if (k < Seen || List.Event(k)->FilePos() != List.FilePos())
            return -1;
        Seen = k + 1;
        return k;
    }
    int Next(int k) const { return List.NextEventOnChannel(k); }
};

TEventStream::TEventStream() = default;
TEventStream::~TEventStream() = default;

void TEventStream::Hand(int i, const TTraceFeatures *features)
{
    if (OnEvent)
        OnEvent(TStreamedEvent{*FList.Event(i), FList.NextEventOnChannel(i), features});
    FList.ReleaseBefore(i + 1);
    if (FState)
        FState->DropBefore(i + 1);
}

void TEventStream::Deliver()
{
    while (FList.FirstHeld() < FList.Count()) {
        const int i = FList.FirstHeld();
        if (!FList.IsFinal(i))
            return;
        if (!FState) {
            Hand(i, nullptr);
            continue;
        }
        FState->Ensure(i);
        if (!FState->TraceDone(i))
            return;
        const TTraceFeatures f = FState->Trace(i);
        FList.Event(i)->SetSampleCount(FState->At(i).Samples);
        Hand(i, &f);
    }
}

bool TEventStream::Run(const QString &file, QString &failure)
{
    FState.reset(FFeatures ? new TState(FList) : nullptr);
    // Only start and finish records can complete an event or a trace; data records matter
    // only to the features, whose figures the load folds as it passes over them.
    FList.OnLineTakesData = false;
    FList.FoldSamples = FState ? FState->Acc : nullptr;
    FList.OnLine = [this](std::string_view line) {
        if (FState)
            FState->Walker.Line(line, *FState);
        if (line[0] != 'D')
            Deliver();
    };
    const bool ok = FList.TryLoadFromFile(file, failure);
    FList.OnLine = nullptr;
    FList.FoldSamples = nullptr;
    if (FState && ok)
        FState->EndAll(); // the end of the file ends every trace still open
    Deliver();
    if (FList.FirstHeld() < FList.Count()) {
        // The load stopped at a line that a trace read may pass (a finish record of no
        // channel) or fail at: the traces still open are read on as the graph reads them,
        // line numbers counted on from the load.
        TDataFile *data = FList.DataFile();
        const qint64 lineNo = data->LineNo();
        while (FList.FirstHeld() < FList.Count()) {
            const int i = FList.FirstHeld();
            TEvent *e = FList.Event(i);
            FState->Ensure(i);
            TTraceFeatures f;
            if (FState->TraceDone(i) && !FState->Trace(i).Failed) {
                f = FState->Trace(i);
                e->SetSampleCount(FState->At(i).Samples);
            } else {
                data->SetLineNo(lineNo);
                try {
                    TTraceReader(FList).FillSeries(e->Channel(), e, [&f](int v) { f.Add(v); });
                } catch (const Exception &x) {
                    f.Failed = true;
                    f.Failure = x.Message();
                }
            }
            Hand(i, &f);
        }
        data->SetLineNo(lineNo);
    }
    FState.reset();
    return ok;
}
