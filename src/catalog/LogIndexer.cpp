#include "LogIndexer.h"

#include "eventlog/DataFile.h"
#include "platform/DateTime.h"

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
    const int year = CurrentYear();
    TDataFile f;
    f.SetPumpMessages(false);
    // Every way out ends the read-ahead's threads before the file goes.
    struct TStopAhead {
        TDataFile &File;
        ~TStopAhead() { File.StopReadAhead(); }
    } stopAhead{f};
    try {
        f.OpenFile(file);
        f.SetFilePos(from.Offset);
        f.SetLineNo(from.Line);
        // From the resume point on: the blocks are read and their data lines folded on
        // worker threads, so the pass meets only the other lines. The rows being written
        // are held too: blocks of a quarter of the usual size keep the peak lower, at the
        // same speed.
        f.StartReadAhead(true, year, TDataFile::ReadAheadBlock / 4);
        std::string_view line;
        for (;;) {
            if (f.FoldDataLines(FStats) > 0) {
                FBytesIndexed = f.FilePos();
                FLines = f.LineNo();
            }
            const qint64 lineStart = f.FilePos();
            try {
                if (!f.NextLine(line))
                    break;
            } catch (const ELineTooLong &e) {
                // Too long to be a record: passed over as the viewer passes it over.
                FWarnings << e.Message();
                if (!f.SkipRestOfLine())
                    break;
                FBytesIndexed = f.FilePos();
                FLines = f.LineNo();
                continue;
            }
            const auto *p = reinterpret_cast<const unsigned char *>(line.data());
            switch (p[0]) {
            case 'D':
                // A data line the fold did not take (a lone CR in it, across blocks...).
                if (line.size() > 2)
                    RecordFormat::AddPairs(p + 2, line.size() - 2, FStats);
                break;
            case 'F':
                Finish(TDataFile::FinishChannel(line, f.LineNo()) - '0');
                Emit(onEvent);
                break;
            default: {
                // Without an exception: a damaged log may hold millions of such lines.
                TStartFault fault = TStartFault::None;
                const TEvent *ahead = f.ReadAheadStart(fault);
                const TEvent ev = ahead ? *ahead : TEvent(line, f.FilePos(), f.LineNo(), year, fault);
                if (fault != TStartFault::None) {
                    SkippedStart(line);
                    FWarnings << (fault == TStartFault::Date ? QStringLiteral("Invalid date format in event ")
                                                             : QStringLiteral("Invalid event start record "))
                                     + BytesToText(line.data(), qsizetype(line.size())) + QStringLiteral(" at line ")
                                     + QString::number(f.LineNo());
                    break;
                }
                TIndexedEvent e;
                // The read-ahead leaves the line number to the pass.
                e.Line = f.LineNo();
                e.FilePos = f.FilePos();
                e.StartSeconds = qint64(std::llround(ev.StartTime() * 86400.0));
                e.Channel = ev.Channel();
                e.Direction = static_cast<unsigned char>(ev.Direction());
                e.Kind = ev.Kind();
                e.Conductivity = ev.Conductivity();
                e.Signal = ev.SignalSize();
                Start(std::move(e), lineStart);
                break;
            }
            }
            FBytesIndexed = f.FilePos();
            FLines = f.LineNo();
        }
        f.CheckReadWhole();
    } catch (const Exception &e) {
        failure = e.Message();
        return false;
    }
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
