#include "LogIndexer.h"

#include "eventlog/DataFile.h"
#include "eventlog/LogPass.h"

#include <algorithm>
#include <cmath>
#include <vector>

void TLogIndexer::CloseSegment(int c)
{
    if (FOpen[c] < 0)
        return;
    const RecordFormat::TSampleStats &st = FStats[c - 1];
    TTraceFeatures &f = At(FOpen[c]).Event.Features;
    f.Samples = st.Count;
    if (st.Count > 0) {
        f.Max = st.Max;
        f.Min = st.Min;
        f.PeakAbs = st.Peak;
        f.PeakPos = st.PeakPos;
    }
    FOpen[c] = -1;
}

// A start record the load could not take: a trace read stops at one of its own channel,
// and cannot read past one whose channel column is no digit.
void TLogIndexer::SkippedStart(std::string_view line)
{
    const int c = RecordFormat::StartChannel(line);
    if (c >= 1 && c <= 4) {
        if (FOpen[c] >= 0) {
            At(FOpen[c]).Cut = true;
            CloseSegment(c);
        }
        return;
    }
    if (c >= 0)
        return;
    for (int ch = 1; ch <= 4; ++ch) {
        if (FOpen[ch] < 0)
            continue;
        TPending &p = At(FOpen[ch]);
        p.Cut = true;
        p.Event.Features.Failed = true;
        p.Event.Features.Failure = QStringLiteral("the start record at line %1 has no channel digit").arg(FLines + 1);
        CloseSegment(ch);
    }
}

void TLogIndexer::Push(TPending &&p)
{
    if (FCount == FRing.size()) {
        std::vector<TPending> ring(std::max<size_t>(16, 2 * FRing.size()));
        for (size_t i = 0; i < FCount; ++i)
            ring[i] = std::move(FRing[(FHead + i) & (FRing.size() - 1)]);
        FRing = std::move(ring);
        FHead = 0;
    }
    FRing[(FHead + FCount++) & (FRing.size() - 1)] = std::move(p);
}

void TLogIndexer::Start(TIndexedEvent &&e, qint64 lineStart)
{
    const int c = e.Channel;
    const qint64 k = FRecords++;
    CloseSegment(c);
    e.Record = k + 1;
    if (FNewest[c] >= 0)
        At(FNewest[c]).Next = k; // it continues the trace
    else
        FChain[c] = k;
    FNewest[c] = k;
    Push(TPending{std::move(e), lineStart, -1, false, false});
    FOpen[c] = k;
    FStats[c - 1] = RecordFormat::TSampleStats();
}

void TLogIndexer::Finish(int c)
{
    if (FNewest[c] < 0)
        return;
    At(FNewest[c]).Event.Finished = true;
    CloseSegment(c);
    CloseChain(c);
}

void TLogIndexer::CloseChain(int c)
{
    FChainAt.clear();
    for (qint64 k = FChain[c]; k >= 0; k = At(k).Next)
        FChainAt.push_back(k);
    // Each event's trace is its own segment and then its continuation's trace.
    for (size_t j = FChainAt.size(); j-- > 0;) {
        TPending &p = At(FChainAt[j]);
        if (j + 1 < FChainAt.size() && !p.Cut)
            p.Event.Features.Append(At(FChainAt[j + 1]).Event.Features);
        p.Done = true;
    }
    FChain[c] = FNewest[c] = -1;
}

void TLogIndexer::Emit(const std::function<void(const TIndexedEvent &)> &onEvent)
{
    while (FCount > 0 && FRing[FHead].Done) {
        onEvent(FRing[FHead].Event);
        FHead = (FHead + 1) & (FRing.size() - 1);
        --FCount;
        ++FBase;
    }
}

bool TLogIndexer::Run(const QString &file, const TIndexResume &from,
                      const std::function<void(const TIndexedEvent &)> &onEvent, QString &failure)
{
    FRing.clear();
    FHead = FCount = 0;
    for (int c = 0; c < 5; ++c)
        FChain[c] = FNewest[c] = FOpen[c] = -1;
    FWarnings.clear();
    FFrom = from.Offset;
    FBytesIndexed = from.Offset;
    FLines = from.Line;
    FRecords = FBase = from.Record;
    TDataFile f;
    f.SetPumpMessages(false);
    TLogPass pass(f);
    // From the resume point on: the blocks are read and their data lines folded on worker
    // threads, so the pass meets only the other lines. The rows being written are held
    // too: blocks of a quarter of the usual size keep the peak lower, at the same speed.
    pass.SetData(TLogPass::TData::Fold, FStats);
    pass.SetReadAhead(true, TDataFile::ReadAheadBlock / 4);
    struct TSink : TLogSink {
        TLogIndexer &I;
        const TLogPass &Pass;
        const std::function<void(const TIndexedEvent &)> &OnEvent;
        TSink(TLogIndexer &indexer, const TLogPass &pass, const std::function<void(const TIndexedEvent &)> &onEvent)
            : I(indexer), Pass(pass), OnEvent(onEvent)
        {
        }
        void Start(std::string_view line, const TEvent *ev, TStartFault fault) override
        {
            if (!ev) {
                I.SkippedStart(line);
                I.FWarnings << TLogPass::BadStartText(fault, line, Pass.Reader().LineNo());
                return;
            }
            TIndexedEvent e;
            e.Line = ev->LineNo();
            e.FilePos = ev->FilePos();
            e.StartSeconds = qint64(std::llround(ev->StartTime() * 86400.0));
            e.Channel = ev->Channel();
            e.Direction = static_cast<unsigned char>(ev->Direction());
            e.Kind = ev->Kind();
            e.Conductivity = ev->Conductivity();
            e.Signal = ev->SignalSize();
            I.Start(std::move(e), Pass.LineStart());
        }
        void Finish(std::string_view, int channel) override
        {
            I.Finish(channel);
            I.Emit(OnEvent);
        }
        // A data line the fold did not take (a lone CR in it, across blocks...).
        void Data(std::string_view line) override
        {
            if (line.size() > 2)
                RecordFormat::AddPairs(reinterpret_cast<const unsigned char *>(line.data()) + 2, line.size() - 2,
                                       I.FStats);
        }
        // Too long to be a record: passed over as the viewer passes it over.
        void Skipped(const QString &message, qint64) override { I.FWarnings << message; }
    } sink(*this, pass, onEvent);
    try {
        pass.Run(file, sink, from);
    } catch (const Exception &e) {
        FBytesIndexed = pass.DoneAt();
        FLines = pass.DoneLines();
        failure = e.Message();
        return false;
    }
    FBytesIndexed = pass.DoneAt();
    FLines = pass.DoneLines();
    // The traces the end of the file closes may go on in bytes appended later: the next
    // pass starts at the first of them.
    FResume = TIndexResume{FBytesIndexed, FLines, FRecords};
    for (int c = 1; c <= 4; ++c) {
        if (FChain[c] < 0 || FChain[c] >= FResume.Record)
            continue;
        const TPending &p = At(FChain[c]);
        FResume = TIndexResume{p.LineStart, p.Event.Line - 1, FChain[c]};
    }
    for (int c = 1; c <= 4; ++c)
        Finish(c);
    Emit(onEvent);
    return true;
}
