#include "TraceFeatures.h"

#include "DataFile.h"
#include "EventList.h"
#include "RecordFormat.h"
#include "TraceWalker.h"
#include "platform/Exception.h"

#include <QFileInfo>
#include <string_view>

namespace {
// Kept small: a log of months has one per event, and failures are rare.
struct TSegment {
    int Samples = 0;
    int Max = 0, Min = 0, PeakAbs = 0, PeakPos = 0;
    int Link = -1;    // the event whose segment continues this trace
    int Failure = -1; // index into the state's failures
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

// Every event's segment, walked the way FillSeries walks a trace, for all channels at
// once. The sink half of the walk (TTraceWalker); the reader that drives it adds which
// event a start record made (EventAt) and the continuations (Next). Samples of a channel
// with no open segment run into its figures too and are thrown away when the next
// segment opens: the inner loop then needs no branch on whether a segment is open.
struct TTraceFeatureState {
    std::vector<TSegment> Seg;
    std::vector<QString> Failures;
    RecordFormat::TSampleStats Acc[4];
    TTraceWalker Walker;

    void Store(int k, int c)
    {
        const RecordFormat::TSampleStats &a = Acc[c - 1];
        TSegment &f = Seg[size_t(k)];
        f.Samples = a.Count;
        if (a.Count > 0) {
            f.Max = a.Max;
            f.Min = a.Min;
            f.PeakAbs = a.Peak;
            f.PeakPos = a.PeakPos;
        }
    }
    void Fail(int k, const QString &why)
    {
        TSegment &s = Seg[size_t(k)];
        if (s.Failure < 0) {
            s.Failure = int(Failures.size());
            Failures.push_back(why);
        } else {
            Failures[size_t(s.Failure)] = why;
        }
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
    void Begin(int k, int c)
    {
        if (Seg.size() <= size_t(k))
            Seg.resize(size_t(k) + 1);
        Walker.SetOpen(c, k);
        Acc[c - 1] = RecordFormat::TSampleStats();
    }

    void Data(std::string_view line)
    {
        if (line.size() > 2)
            RecordFormat::AddPairs(reinterpret_cast<const unsigned char *>(line.data()) + 2, line.size() - 2, Acc);
    }
    bool Opens(int k, int c)
    {
        if (Seg.size() <= size_t(k))
            Seg.resize(size_t(k) + 1);
        Acc[c - 1] = RecordFormat::TSampleStats();
        return true;
    }
    void Continue(int from, int to, int c)
    {
        Store(from, c);
        Seg[size_t(from)].Link = to;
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

    // A chain's later events come later in the list: fold from the back.
    std::vector<TTraceFeatures> Fold()
    {
        const size_t n = Seg.size();
        std::vector<TTraceFeatures> out(n);
        for (size_t i = n; i-- > 0;) {
            TTraceFeatures &f = out[i];
            const TSegment &s = Seg[i];
            if (s.Failure >= 0) {
                f.Failed = true;
                f.Failure = std::move(Failures[size_t(s.Failure)]);
            }
            f.Samples = s.Samples;
            if (s.Samples > 0) {
                f.Max = s.Max;
                f.Min = s.Min;
                f.PeakAbs = s.PeakAbs;
                f.PeakPos = s.PeakPos;
            }
            const int link = Seg[i].Link;
            if (link > int(i))
                Combine(f, out[size_t(link)]);
        }
        return out;
    }
};

std::vector<TFeatureEvent> TTraceFeatureScan::Snapshot(const TEventList &list)
{
    std::vector<TFeatureEvent> out(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent &e = *list.Event(i);
        out[size_t(i)] = TFeatureEvent{e.FilePos(), e.Channel(), e.LineNo(), list.NextEventOnChannel(i)};
    }
    return out;
}

bool TTraceFeatureScan::CanScan(const QString &file)
{
    return QFileInfo(file).isFile();
}

std::vector<TTraceFeatures> TTraceFeatureScan::Scan(const QString &file, const std::vector<TFeatureEvent> &events,
                                                    const std::atomic<bool> *cancel,
                                                    const std::function<void(qint64, qint64)> &progress,
                                                    bool pumpMessages, qint64 loadedSize, bool skipBadLines)
{
    const int n = int(events.size());
    if (n == 0)
        return {};
    TDataFile reader;
    reader.SetPumpMessages(pumpMessages);
    reader.SetSkipBadLines(skipBadLines);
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

    // The start records of the loaded events, met in file order.
    struct TScan : TTraceFeatureState {
        const std::vector<TFeatureEvent> &Events;
        TDataFile &Reader;
        int Cursor = 1;
        TScan(const std::vector<TFeatureEvent> &events, TDataFile &reader) : Events(events), Reader(reader) {}
        int EventAt()
        {
            if (Cursor >= int(Events.size()) || Reader.FilePos() != Events[size_t(Cursor)].FilePos)
                return -1; // skipped by the load: no event
            return Cursor++;
        }
        int Next(int k) const { return Events[size_t(k)].Next; }
    } st(events, reader);
    st.Seg.resize(static_cast<size_t>(n));
    st.Begin(0, events[0].Channel);
    qint64 lines = 0;
    std::string_view line;
    while (st.Cursor < n || st.Walker.AnyOpen()) {
        if ((++lines & 0xFFFF) == 0) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return {};
            if (progress)
                progress(reader.FilePos(), reader.FileSize());
        }
        try {
            if (!TTraceWalker::NextLine(reader, line)) {
                // A file shorter now than at the load cannot give the traces it had.
                if (reader.EndOffset() < loadedSize)
                    st.FailOpen(TTraceWalker::ShortFileMessage(file, reader.EndOffset(), loadedSize,
                                                               TTraceWalker::TraceName(-1)));
                st.EndAll();
                break;
            }
        } catch (const Exception &e) {
            // The load stopped at the same line, so no event starts after it.
            st.FailOpen(e.Message());
            break;
        }
        st.Walker.Line(line, st);
    }

    // Events the read never came to: the file no longer holds what was loaded.
    for (int i = st.Cursor; i < n; ++i) {
        st.Fail(i, QStringLiteral("%1 no longer holds the start record of this trace").arg(file));
    }
    return st.Fold();
}

std::vector<TTraceFeatures> TTraceFeatureScan::ForList(TEventList &list)
{
    // A pipe or device is read once; opening it again could wait for a writer for ever.
    std::vector<TTraceFeatures> out;
    if (CanScan(list.Filename()))
        out = Scan(list.Filename(), Snapshot(list), nullptr, {}, true, list.LoadedSize(),
                   list.DataFile()->SkipBadLines());
    else
        out.assign(size_t(list.Count()), TTraceFeatures{true, QString(), 0, 0, 0, 0, 0});
    RereadFailed(list, out);
    return out;
}

void TTraceFeatureScan::RereadFailed(TEventList &list, std::vector<TTraceFeatures> &features)
{
    TDataFile *file = list.DataFile();
    const qint64 lineNo = file->LineNo();
    for (int i = 0; i < list.Count() && size_t(i) < features.size(); ++i) {
        if (!features[size_t(i)].Failed)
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
        features[size_t(i)] = f;
    }
    file->SetLineNo(lineNo);
}

// The collector's half of the walk: the list's newest event, when the start record just
// read made it.
struct TTraceFeatureCollector::TState : TTraceFeatureState {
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

TTraceFeatureCollector::TTraceFeatureCollector(TEventList &list) : FList(list), FState(new TState(list))
{
    FList.OnLine = [this](std::string_view line) { FState->Walker.Line(line, *FState); };
}

TTraceFeatureCollector::~TTraceFeatureCollector()
{
    FList.OnLine = nullptr;
}

std::vector<TTraceFeatures> TTraceFeatureCollector::Result()
{
    FState->EndAll();
    std::vector<TTraceFeatures> out = FState->Fold();
    out.resize(size_t(FList.Count()));
    return out;
}
