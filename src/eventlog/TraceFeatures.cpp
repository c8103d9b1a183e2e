#include "TraceFeatures.h"

#include "DataFile.h"
#include "EventList.h"
#include "platform/Exception.h"

#include <string_view>

namespace {
struct TSegment {
    TTraceFeatures F;
    int Link = -1; // the event whose segment continues this trace
};

void Combine(TTraceFeatures &a, const TTraceFeatures &b)
{
    if (b.Failed) {
        a.Failed = true;
        a.Failure = b.Failure;
    }
    if (b.Samples == 0)
        return;
    if (a.Samples == 0) {
        a.Max = b.Max;
        a.Min = b.Min;
        a.PeakAbs = b.PeakAbs;
        a.PeakPos = b.PeakPos;
    } else {
        if (b.Max > a.Max)
            a.Max = b.Max;
        if (b.Min < a.Min)
            a.Min = b.Min;
        if (b.PeakAbs > a.PeakAbs) {
            a.PeakAbs = b.PeakAbs;
            a.PeakPos = a.Samples + b.PeakPos;
        }
    }
    a.Samples += b.Samples;
}
} // namespace

std::vector<TFeatureEvent> TTraceFeatureScan::Snapshot(const TEventList &list)
{
    std::vector<TFeatureEvent> out(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent &e = *list.Event(i);
        out[size_t(i)] = TFeatureEvent{e.FilePos(), e.Channel(), e.LineNo(), list.NextEventOnChannel(i)};
    }
    return out;
}

std::vector<TTraceFeatures> TTraceFeatureScan::Scan(const QString &file, const std::vector<TFeatureEvent> &events,
                                                    const std::atomic<bool> *cancel,
                                                    const std::function<void(qint64, qint64)> &progress,
                                                    bool pumpMessages)
{
    const int n = int(events.size());
    std::vector<TSegment> seg(static_cast<size_t>(n));
    if (n == 0)
        return {};
    TDataFile reader;
    reader.SetPumpMessages(pumpMessages);
    try {
        reader.OpenFile(file);
        reader.SetFilePos(events[0].FilePos);
    } catch (const Exception &e) {
        std::vector<TTraceFeatures> failed(static_cast<size_t>(n));
        for (TTraceFeatures &f : failed) {
            f.Failed = true;
            f.Failure = e.Message();
        }
        return failed;
    }
    reader.SetLineNo(events[0].LineNo);

    // The segment open on each channel, the way FillSeries walks from each event: a data
    // record feeds it, a finish record of its channel ends the trace, the next loaded start
    // of its channel ends the segment (and continues the trace when it is the event's
    // continuation), a start record the load skipped is passed over.
    int open[5] = {-1, -1, -1, -1, -1};
    open[events[0].Channel] = 0;
    int k = 1;
    auto failOpen = [&](const QString &why) {
        for (int c = 1; c <= 4; ++c)
            if (open[c] >= 0) {
                seg[size_t(open[c])].F.Failed = true;
                seg[size_t(open[c])].F.Failure = why;
                open[c] = -1;
            }
    };
    qint64 lines = 0;
    for (;;) {
        if ((++lines & 0xFFFF) == 0) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return {};
            if (progress)
                progress(reader.FilePos(), reader.FileSize());
        }
        std::string_view line;
        try {
            if (!reader.NextLine(line))
                break;
        } catch (const Exception &e) {
            // The load stopped at the same line, so no event starts after it.
            failOpen(e.Message());
            break;
        }
        const auto *p = reinterpret_cast<const unsigned char *>(line.data());
        const size_t len = line.size();
        switch (p[0]) {
        case 'D': {
            size_t i = 2;
            for (; i + 1 < len; i += 2) {
                const int o = open[((p[i] >> 4) & 3) + 1];
                if (o >= 0)
                    seg[size_t(o)].F.Add(static_cast<signed char>(((p[i] & 0x0F) << 4) | (p[i + 1] & 0x0F)));
            }
            if (i < len) {
                const int o = open[((p[i] >> 4) & 3) + 1];
                if (o >= 0)
                    seg[size_t(o)].F.Add(static_cast<signed char>((p[i] & 0x0F) << 4));
            }
            break;
        }
        case 'F':
            if (len >= 3 && p[2] >= '1' && p[2] <= '4')
                open[p[2] - '0'] = -1;
            break;
        default: { // 'S'
            if (len < 25 || p[24] < '0' || p[24] > '9') {
                // Every trace read passing this record stops at it with a conversion error.
                bool any = false;
                for (int c = 1; c <= 4; ++c)
                    any = any || open[c] >= 0;
                if (any) {
                    try {
                        StrToInt(len >= 25 ? BytesToText(line.data() + 24, 1) : QString());
                    } catch (const Exception &e) {
                        failOpen(e.Message());
                    }
                }
                break;
            }
            if (k >= n || reader.FilePos() != events[size_t(k)].FilePos)
                break; // skipped by the load: opens nothing, ends nothing
            const int c = p[24] - '0';
            if (c >= 1 && c <= 4) {
                const int o = open[c];
                if (o >= 0 && events[size_t(o)].Next == k)
                    seg[size_t(o)].Link = k;
                open[c] = k;
            }
            ++k;
            break;
        }
        }
    }

    // A chain's later events come later in the list: fold from the back.
    std::vector<TTraceFeatures> out(static_cast<size_t>(n));
    for (int i = n - 1; i >= 0; --i) {
        TTraceFeatures &f = out[size_t(i)];
        f = std::move(seg[size_t(i)].F);
        const int link = seg[size_t(i)].Link;
        if (link > i)
            Combine(f, out[size_t(link)]);
    }
    return out;
}

std::vector<TTraceFeatures> TTraceFeatureScan::ForList(TEventList &list)
{
    std::vector<TTraceFeatures> out = Scan(list.Filename(), Snapshot(list));
    TDataFile *file = list.DataFile();
    const qint64 lineNo = file->LineNo();
    for (int i = 0; i < list.Count(); ++i) {
        if (!out[size_t(i)].Failed)
            continue;
        TTraceFeatures f;
        TEvent *e = list.Event(i);
        file->SetLineNo(lineNo);
        try {
            file->FillSeries(e->Channel(), e, [&f](int v) { f.Add(v); });
        } catch (const Exception &x) {
            f.Failed = true;
            f.Failure = x.Message();
        }
        out[size_t(i)] = f;
    }
    file->SetLineNo(lineNo);
    return out;
}
