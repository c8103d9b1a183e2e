#pragma once

#include "RecordFormat.h"
#include "TraceFeatures.h"
#include "TraceWalker.h"
#include "platform/Exception.h"

#include <QString>
#include <deque>
#include <string_view>
#include <unordered_map>

// Every event's segment, walked the way FillSeries walks a trace, for all channels at
// once: the sink half of the walk (TTraceWalker). The reader that drives it adds which
// event a start record made (EventAt) and the continuations (Next). Segments are held
// from event Base() on, so a pass that is done with the first events can drop them.
// Samples of a channel with no open segment run into its figures too and are thrown away
// when the next segment opens: the inner loop then needs no branch on whether a segment
// is open.
struct TTraceFeatureState {
    // Kept small: a scan of a log of months has one per event.
    struct TSegment {
        int Samples = 0;
        int Max = 0, Min = 0, PeakAbs = 0, PeakPos = 0;
        int Link = -1;       // the event whose segment continues this trace
        bool Closed = false; // the segment has ended (its figures are final)
        bool Failed = false; // the trace stops here with Failures[event]
    };

    std::deque<TSegment> Seg;
    int SegBase = 0; // the event of Seg.front()
    std::unordered_map<int, QString> Failures;
    RecordFormat::TSampleStats Acc[4];
    TTraceWalker Walker;

    TSegment &At(int k) { return Seg[size_t(k - SegBase)]; }
    void Ensure(int k)
    {
        if (k - SegBase >= int(Seg.size()))
            Seg.resize(size_t(k - SegBase) + 1);
    }
    // Drops the segments before event k.
    void DropBefore(int k)
    {
        while (SegBase < k && !Seg.empty()) {
            Seg.pop_front();
            Failures.erase(SegBase);
            ++SegBase;
        }
    }

    void Store(int k, int c)
    {
        const RecordFormat::TSampleStats &a = Acc[c - 1];
        TSegment &f = At(k);
        f.Samples = a.Count;
        if (a.Count > 0) {
            f.Max = a.Max;
            f.Min = a.Min;
            f.PeakAbs = a.Peak;
            f.PeakPos = a.PeakPos;
        }
        f.Closed = true;
    }
    void Fail(int k, const QString &why)
    {
        At(k).Failed = true;
        Failures[k] = why;
    }
    // Every open trace stops here with why.
    void FailOpen(const QString &why)
    {
        for (int c = 1; c <= 4; ++c)
            if (Walker.Open(c) >= 0) {
                Fail(Walker.Open(c), why);
                Store(Walker.Open(c), c);
                Walker.SetOpen(c, -1);
            }
    }
    void EndAll()
    {
        for (int c = 1; c <= 4; ++c)
            if (Walker.Open(c) >= 0) {
                Store(Walker.Open(c), c);
                Walker.SetOpen(c, -1);
            }
    }
    // Event k's segment is open on channel c from here.
    void Begin(int k, int c)
    {
        Ensure(k);
        Walker.SetOpen(c, k);
        Acc[c - 1] = RecordFormat::TSampleStats();
    }

    // The walk's sink.
    void Data(std::string_view line)
    {
        if (line.size() > 2)
            RecordFormat::AddPairs(reinterpret_cast<const unsigned char *>(line.data()) + 2, line.size() - 2, Acc);
    }
    bool Opens(int k, int c)
    {
        Ensure(k);
        Acc[c - 1] = RecordFormat::TSampleStats();
        return true;
    }
    void Continue(int from, int to, int c)
    {
        Store(from, c);
        At(from).Link = to;
        Opens(to, c);
    }
    void End(int k, int c) { Store(k, c); }
    // Every trace read passing this record stops at it with a conversion error.
    void BadStart(std::string_view line)
    {
        if (!Walker.AnyOpen())
            return;
        try {
            StrToInt(line.size() >= RecordFormat::StartChannelColumn
                         ? BytesToText(line.data() + RecordFormat::StartChannelColumn - 1, 1)
                         : QString());
        } catch (const Exception &e) {
            FailOpen(e.Message());
        }
    }
    static void BadFinish(std::string_view) {}

    // Segment k's own figures.
    TTraceFeatures Own(int k)
    {
        const TSegment &s = At(k);
        TTraceFeatures f;
        f.Samples = s.Samples;
        if (s.Samples > 0) {
            f.Max = s.Max;
            f.Min = s.Min;
            f.PeakAbs = s.PeakAbs;
            f.PeakPos = s.PeakPos;
        }
        if (s.Failed) {
            f.Failed = true;
            f.Failure = Failures[k];
        }
        return f;
    }
    // Event k's whole trace is read: its segments up to the last have ended.
    bool TraceDone(int k)
    {
        for (;;) {
            const TSegment &s = At(k);
            if (!s.Closed)
                return false;
            if (s.Link <= k)
                return true;
            k = s.Link;
        }
    }
    // Event k's whole trace (TraceDone(k)).
    TTraceFeatures Trace(int k)
    {
        TTraceFeatures f = Own(k);
        for (int link = At(k).Link; link > k; link = At(k).Link) {
            k = link;
            f.Append(Own(k));
        }
        return f;
    }
};
