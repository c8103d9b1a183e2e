#pragma once

#include "RecordFormat.h"
#include "TraceFigures.h"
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
    // The figures of a trace from one segment to the trace's end, once it has ended.
    struct TTotal {
        qint64 PeakPos = 0;
        int Samples = 0, Max = 0, Min = 0, PeakAbs = 0;
        int FailedAt = -1; // the last failed segment from here on, whose Failures entry says why
    };
    // Kept small: a scan of a log of months has one per event.
    struct TSegment {
        int Samples = 0;
        int Max = 0, Min = 0, PeakAbs = 0, PeakPos = 0;
        int Link = -1;       // the event whose segment continues this trace
        int Prev = -1;       // the event whose segment this one continues
        bool Closed = false; // the segment has ended (its figures are final)
        bool Failed = false; // the trace stops here with Failures[event]
        bool Done = false;   // the whole trace from here has ended: Total holds it
        TTotal Total;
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
    // The trace whose last segment is k has ended: the totals of each of its segments, from
    // the back, once per trace, so a trace of any number of segments costs as many steps.
    void Close(int k)
    {
        TTotal t;
        for (int j = k; j >= SegBase; j = At(j).Prev) {
            TSegment &s = At(j);
            if (s.Samples > 0) {
                if (t.Samples == 0) {
                    t.Max = s.Max;
                    t.Min = s.Min;
                    t.PeakAbs = s.PeakAbs;
                    t.PeakPos = s.PeakPos;
                } else {
                    t.Max = s.Max > t.Max ? s.Max : t.Max;
                    t.Min = s.Min < t.Min ? s.Min : t.Min;
                    // The first occurrence: this segment's peak unless a later one is higher.
                    if (s.PeakAbs >= t.PeakAbs) {
                        t.PeakAbs = s.PeakAbs;
                        t.PeakPos = s.PeakPos;
                    } else {
                        t.PeakPos += s.Samples;
                    }
                }
                t.Samples += s.Samples;
            }
            if (s.Failed && t.FailedAt < 0)
                t.FailedAt = j;
            s.Total = t;
            s.Done = true;
            if (s.Prev < 0)
                break;
        }
    }
    // Every open trace stops here with why.
    void FailOpen(const QString &why)
    {
        for (int c = 1; c <= 4; ++c)
            if (Walker.Open(c) >= 0) {
                const int k = Walker.Open(c);
                Fail(k, why);
                Store(k, c);
                Walker.SetOpen(c, -1);
                Close(k);
            }
    }
    void EndAll()
    {
        for (int c = 1; c <= 4; ++c)
            if (Walker.Open(c) >= 0) {
                const int k = Walker.Open(c);
                Store(k, c);
                Walker.SetOpen(c, -1);
                Close(k);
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
        At(to).Prev = from;
    }
    void End(int k, int c)
    {
        Store(k, c);
        Close(k);
    }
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

    // Figures of a segment or a trace, failed at segment failedAt (or -1).
    template <class Figures> TTraceFeatures Features(const Figures &s, int failedAt)
    {
        TTraceFeatures f;
        f.Samples = s.Samples;
        if (s.Samples > 0) {
            f.Max = s.Max;
            f.Min = s.Min;
            f.PeakAbs = s.PeakAbs;
            f.PeakPos = s.PeakPos;
        }
        if (failedAt >= 0) {
            f.Failed = true;
            f.Failure = Failures[failedAt];
        }
        return f;
    }
    // Segment k's own figures.
    TTraceFeatures Own(int k) { return Features(At(k), At(k).Failed ? k : -1); }
    // Event k's whole trace is read: its segments up to the last have ended.
    bool TraceDone(int k) { return At(k).Done; }
    // Event k's whole trace (TraceDone(k)).
    TTraceFeatures Trace(int k) { return Features(At(k).Total, At(k).Total.FailedAt); }
};
