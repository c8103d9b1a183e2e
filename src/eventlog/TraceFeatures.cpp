#include "TraceFeatures.h"

#include "DataFile.h"
#include "EventList.h"
#include "TraceFeatureState.h"
#include "TraceReader.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

#include <QFileInfo>
#include <string_view>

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
    // One pass to the end of the last trace: the blocks are read and their samples folded
    // ahead of it.
    reader.StartReadAhead(true, CurrentYear());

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
    st.Ensure(n - 1);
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
            // The well-formed data lines up to the next other line, folded in bulk.
            reader.FoldDataLines(st.Acc);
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
    // A chain's later events come later in the list: fold from the back.
    std::vector<TTraceFeatures> out(static_cast<size_t>(n));
    for (int i = n; i-- > 0;) {
        out[size_t(i)] = st.Own(i);
        const int link = st.At(i).Link;
        if (link > i)
            out[size_t(i)].Append(out[size_t(link)]);
    }
    return out;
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
            TTraceReader(list).FillSeries(e->Channel(), e, [&f](int v) { f.Add(v); });
        } catch (const Exception &x) {
            f.Failed = true;
            f.Failure = x.Message();
        }
        features[size_t(i)] = f;
    }
    file->SetLineNo(lineNo);
}
