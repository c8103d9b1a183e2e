#include "Commands.h"

#include "eventlog/EventCounts.h"
#include "eventlog/EventList.h"
#include "eventlog/EventStream.h"
#include "eventlog/GhostRule.h"
#include "review/ReviewFile.h"
#include "review/ReviewQueue.h"
#include "review/ReviewStore.h"
#include "eventlog/TraceFeatures.h"
#include "platform/Messages.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "review/ReviewSession.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {
// Every write to standard output is checked: a full disk or a closed pipe is a failure,
// reported once by the program's FinishOutput.
class TStdout {
public:
    void Write(const QByteArray &b) { Out(b); }
    void Write(const char *data, qsizetype size) { Out(data, size); }
    // False when some output was lost.
    bool Finish() { return FlushOut(); }
};

// CSV rows built in a plain buffer: 300,000 rows through QByteArray::number and
// asprintf, or even QByteArray's append of one character, cost more than reading every
// trace.
class TRowText {
public:
    TRowText() : FBuf(kCapacity + kRoom) {}
    void Int(qint64 v) { FLen = size_t(std::to_chars(At(), At() + 24, v).ptr - FBuf.data()); }
    void Char(char c) { FBuf[FLen++] = c; }
    void Text(const char *s, size_t n)
    {
        std::memcpy(At(), s, n);
        FLen += n;
    }
    // "0.04" for 1 sample.
    void Seconds(qint64 samples) { FLen += size_t(FormatSampleSecondsTo(At(), samples)); }
    // "YYYY-MM-DD HH:MM:SS".
    void Time(TDateTime t) { FLen += size_t(FormatIsoDateTimeTo(At(), qint64(std::llround(t * 86400.0)))); }
    // Called after each row: a row is far shorter than kRoom, so the writers above need
    // no check of their own. A date of an unusual year can be longer than 10 characters,
    // still well inside it.
    template <class Sink> void EndRow(Sink &out)
    {
        if (FLen >= kCapacity)
            Flush(out);
    }
    template <class Sink> void Flush(Sink &out)
    {
        out.Write(FBuf.data(), qsizetype(FLen));
        FLen = 0;
    }

private:
    static constexpr size_t kCapacity = size_t(1) << 20;
    static constexpr size_t kRoom = 4096;
    char *At() { return FBuf.data() + FLen; }
    std::vector<char> FBuf;
    size_t FLen = 0;
};

void WarnAll(const QStringList &warnings)
{
    for (const QString &w : CappedWarnings(warnings))
        Err(w);
}
} // namespace

int RunSuggestVerb(const char *verb, const QStringList &args);

int RunCounts(const QStringList &args)
{
    if (args.contains(QLatin1String("--suggested")))
        return RunSuggestVerb("counts", args);
    QString file;
    TCountPeriod period = TCountPeriod::Day;
    bool verified = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--by")) {
            if (++i >= args.size())
                return UsageError(QStringLiteral("--by needs day or hour"));
            if (args[i] == QLatin1String("day"))
                period = TCountPeriod::Day;
            else if (args[i] == QLatin1String("hour"))
                period = TCountPeriod::Hour;
            else
                return UsageError(QStringLiteral("--by takes day or hour, not '%1'").arg(args[i]));
        } else if (a == QLatin1String("--verified")) {
            verified = true;
        } else if (a.startsWith(QLatin1String("--")) || !file.isNull()) {
            return UsageError(QStringLiteral("counts takes FILE [--by day|hour] [--verified], not '%1'").arg(a));
        } else {
            file = a;
        }
    }
    if (file.isNull())
        return UsageError(QStringLiteral("counts takes FILE [--by day|hour] [--verified]"));

    // One pass: each event is counted as it completes, its verdict matched by record and
    // line on the way.
    TReviewFile review;
    QStringList warnings;
    bool reviewOk = true;
    if (verified)
        reviewOk = review.Read(TReviewFile::PathFor(file), warnings);
    TVerdictMatcher matcher(review);
    TEventCounts counts(period);
    TEventStream stream;
    stream.OnEvent = [&](const TStreamedEvent &s) {
        counts.Add(s.Event, verified && reviewOk ? matcher.Match(s.Event) : TVerdict::None);
    };
    QString failure;
    const bool loaded = stream.Run(file, failure);
    const bool opened = stream.List().DataFile()->IsOpen();
    counts.Finish();
    if (verified && opened) {
        if (reviewOk)
            matcher.Finish(stream.List().Count(), warnings);
        WarnAll(warnings);
    }
    TStdout out;
    if (opened)
        counts.WriteCsv([&](const QByteArray &b) { out.Write(b); });
    const bool written = out.Finish();
    if (!loaded)
        Err(failure);
    return loaded && reviewOk && written ? 0 : 1;
}

namespace {
// What a features row needs of an event and its trace, kept plain so that the rows can
// be written on another thread while the pass goes on.
struct TFeatureRow {
    qint64 Record = 0;
    TDateTime Start = 0;
    qint64 PeakPos = 0;
    int Samples = 0, Max = 0, Min = 0, PeakAbs = 0;
    int Conductivity = RecordFormat::NoNumber, Signal = RecordFormat::NoNumber;
    qint64 GhostOf = 0; // record number; 0: none
    char Channel = 0, Direction = 0;
    TEventKind Kind = TEventKind::Fish;
    bool Finished = false, Failed = false;
};

void WriteFeatureRow(TRowText &row, const TFeatureRow &r)
{
    row.Int(r.Record);
    row.Char(',');
    row.Time(r.Start);
    row.Char(',');
    row.Char(char('0' + r.Channel));
    row.Char(',');
    const char *direction = DirectionName(char(r.Direction));
    row.Text(direction, std::strlen(direction));
    row.Char(',');
    switch (r.Kind) {
    case TEventKind::Fish:
        row.Text("Fish,", 5);
        break;
    case TEventKind::Event:
        row.Text("Event,", 6);
        break;
    case TEventKind::Dummy:
        row.Text("Dummy,", 6);
        break;
    }
    row.Char(r.Finished ? '1' : '0');
    if (r.Failed) {
        row.Text(",,,,,,,", 7);
    } else {
        row.Char(',');
        row.Int(r.Samples);
        row.Char(',');
        row.Seconds(r.Samples);
        if (r.Samples == 0) {
            row.Text(",,,,,", 5);
        } else {
            row.Char(',');
            row.Int(r.Max);
            row.Char(',');
            row.Int(r.Min);
            row.Char(',');
            row.Int(r.Max - r.Min);
            row.Char(',');
            row.Int(r.PeakAbs);
            row.Char(',');
            row.Seconds(r.PeakPos);
        }
    }
    row.Char(',');
    if (r.Conductivity != RecordFormat::NoNumber)
        row.Int(r.Conductivity);
    row.Char(',');
    if (r.Signal != RecordFormat::NoNumber)
        row.Int(r.Signal);
    row.Char(',');
    if (r.GhostOf > 0)
        row.Int(r.GhostOf);
    row.Char('\n');
}

// Formats and writes batches of rows on a thread of its own, a few batches behind the
// pass at most (so memory stays bounded), in the order they were given.
class TFeatureRowWriter {
public:
    static constexpr size_t BatchRows = 8192;
    static constexpr size_t MaxQueued = 4;

    explicit TFeatureRowWriter(TStdout &out) : FOut(out), FThread([this] { Work(); }) {}
    ~TFeatureRowWriter() { Finish(); }

    void Add(const TFeatureRow &r)
    {
        FBatch.push_back(r);
        if (FBatch.size() >= BatchRows)
            Hand();
    }
    // Stops the thread without writing anything (nothing was added).
    void Abandon()
    {
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FAbandoned = true;
        }
        Finish();
    }
    // Writes what is left and waits for the thread; afterwards Out is the caller's again.
    void Finish()
    {
        if (!FThread.joinable())
            return;
        Hand();
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FDone = true;
        }
        FWake.notify_all();
        FThread.join();
    }

private:
    void Hand()
    {
        if (FBatch.empty())
            return;
        std::unique_lock<std::mutex> lock(FMutex);
        FRoom.wait(lock, [this] { return FQueue.size() < MaxQueued; });
        FQueue.push_back(std::move(FBatch));
        FBatch = std::vector<TFeatureRow>();
        FBatch.reserve(BatchRows);
        lock.unlock();
        FWake.notify_one();
    }
    void Work()
    {
        TRowText row;
        bool headed = false;
        for (;;) {
            std::vector<TFeatureRow> batch;
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FWake.wait(lock, [this] { return FDone || !FQueue.empty(); });
                if (FQueue.empty())
                    break;
                batch = std::move(FQueue.front());
                FQueue.pop_front();
            }
            FRoom.notify_one();
            if (!headed) {
                row.Text(Header, sizeof Header - 1);
                headed = true;
            }
            for (const TFeatureRow &r : batch) {
                WriteFeatureRow(row, r);
                row.EndRow(FOut);
            }
        }
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            if (FAbandoned)
                return;
        }
        if (!headed)
            row.Text(Header, sizeof Header - 1);
        row.Flush(FOut);
    }

    static constexpr char Header[] = "record,start,channel,direction,kind,finished,samples,duration_s,max,min,"
                                     "peak_to_peak,peak_abs,peak_time_s,conductivity,signal_size,ghost_of\n";
    TStdout &FOut;
    std::vector<TFeatureRow> FBatch;
    std::deque<std::vector<TFeatureRow>> FQueue;
    std::mutex FMutex;
    std::condition_variable FWake, FRoom;
    bool FDone = false, FAbandoned = false;
    std::thread FThread; // last: it starts with everything above made
};
} // namespace

int RunFeatures(const QStringList &args)
{
    if (args.size() != 1)
        return UsageError(QStringLiteral("features takes one FILE"));
    // Each row is written as soon as its trace is complete, in record order, in the
    // load's own pass; a load that stops early leaves traces that the stream reads on.
    TStdout out;
    // Kept aside and said after the load's own failure, which is known only at the end.
    QStringList failures;
    TEventStream stream;
    stream.SetFeatures(true);
    QString failure;
    bool loaded = false;
    TGhostRule ghosts;
    {
        TFeatureRowWriter rows(out);
        stream.OnEvent = [&](const TStreamedEvent &s) {
            const TEvent &e = s.Event;
            const TTraceFeatures &f = *s.Features;
            TFeatureRow r;
            r.Record = e.Index() + 1;
            r.Start = e.StartTime();
            r.Channel = char(e.Channel());
            r.Direction = e.Direction();
            r.Kind = e.Kind();
            r.Finished = e.Finished();
            r.Failed = f.Failed;
            r.Samples = f.Samples;
            r.Max = f.Max;
            r.Min = f.Min;
            r.PeakAbs = f.PeakAbs;
            r.PeakPos = f.PeakPos;
            r.Conductivity = e.Conductivity();
            r.Signal = e.SignalSize();
            r.GhostOf = ghosts.Next(e) + 1;
            rows.Add(r);
            if (f.Failed)
                failures << QStringLiteral("Record %1: ").arg(e.Index() + 1) + f.Failure;
        };
        loaded = stream.Run(args[0], failure);
        if (!stream.List().DataFile()->IsOpen()) {
            // Nothing was read: no header either.
            rows.Abandon();
            Err(failure);
            return 1;
        }
        rows.Finish();
    }
    if (!loaded)
        Err(failure);
    WarnAll(failures);
    const bool written = out.Finish();
    return loaded && failures.isEmpty() && written ? 0 : 1;
}

int RunCatalogVerdict(const QStringList &args);

int RunVerdict(const QStringList &args)
{
    static const QString usage =
        QStringLiteral("verdict takes FILE RECNO up|down|not-fish|unsure|clear [--note TEXT] [--species NAME]");
    QStringList plain;
    std::optional<QString> note, species;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--note") || a == QLatin1String("--species")) {
            if (++i >= args.size())
                return UsageError(QStringLiteral("%1 needs a text").arg(a));
            (a == QLatin1String("--note") ? note : species) = args[i];
        } else if (a.startsWith(QLatin1String("--")) || plain.size() == 3) {
            return UsageError(usage);
        } else {
            plain << a;
        }
    }
    if (plain.size() != 3)
        return UsageError(usage);
    qint64 recNo = 0;
    if (!ParseRecordNo(plain[1], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(plain[1]));
    TVerdict verdict = TVerdict::None;
    const bool clear = plain[2] == QLatin1String("clear");
    if (!clear && !ParseVerdict(plain[2], verdict))
        return UsageError(QStringLiteral("the verdict is up, down, not-fish, unsure or clear, not '%1'").arg(plain[2]));

    const QString &file = plain[0];
    TEventList list;
    QString failure;
    const bool loaded = LoadList(list, file, failure);
    if (!list.DataFile()->IsOpen()) {
        Err(failure);
        return 1;
    }
    if (recNo < 1 || recNo > list.Count()) {
        if (!loaded)
            Err(failure);
        NoRecord(recNo, list.Count());
        return 1;
    }
    // The same review session as the viewer's: its change goes through the one locked
    // transaction and names this reviewer.
    TReviewSession session;
    session.SetList(&list, int(recNo - 1));
    TVerdictChange change;
    change.Verdict = verdict;
    change.Note = note;
    change.Species = species;
    try {
        session.Change(int(recNo - 1), change);
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    // A catalog named by VARLUNE_CATALOG follows the review file of a log it holds.
    int catalogStatus = 0;
    if (!qEnvironmentVariable("VARLUNE_CATALOG").isEmpty()) {
        catalogStatus =
            RunCatalogVerdict({file, QString::number(recNo), QString::number(list.Event(int(recNo - 1))->LineNo())});
    }
    if (!loaded) {
        // The record was read before the failure, so its verdict stands.
        Err(failure);
        Err(QStringLiteral("verdict saved; the log has unreadable lines"));
    }
    return catalogStatus;
}

int BuildCliQueue(const QStringList &args, TEventList &list, TReviewQueue &queue, QString &file, QString &failure,
                  bool &loaded)
{
    static const QString usage =
        QStringLiteral("queue takes FILE [--channel N[,N...]] [--direction up|down] [--kind fish|event|dummy] "
                       "[--from \"YYYY-MM-DD HH:MM:SS\"] [--to \"YYYY-MM-DD HH:MM:SS\"] [--unreviewed] [--disagree] "
                       "[--ghosts] [--signal LO-HI] [--order file|uncertain [--model M]]");
    TQueueFilter filter;
    QStringList plain;
    QString error;
    if (!ParseQueueArgs(args, filter, plain, error))
        return UsageError(error);
    if (plain.size() != 1)
        return UsageError(usage);
    file = plain[0];

    loaded = LoadList(list, file, failure);
    if (!list.DataFile()->IsOpen()) {
        Err(failure);
        return 1;
    }
    std::vector<TVerdict> verdicts;
    if (filter.Unreviewed || filter.Disagree) {
        TReviewFile review;
        QStringList warnings;
        if (!review.Read(TReviewFile::PathFor(file), warnings)) {
            Err(warnings.isEmpty() ? QStringLiteral("%1 cannot be read").arg(TReviewFile::PathFor(file))
                                   : warnings.last());
            return 1;
        }
        verdicts = review.Apply(list, warnings);
        for (const QString &w : warnings)
            Err(w);
    }
    queue.Build(list, verdicts, filter);
    return -1;
}

void WriteRecordNumbers(const std::vector<int> &indexes)
{
    QByteArray out;
    for (int i : indexes) {
        out += QByteArray::number(i + 1);
        out += '\n';
        if (out.size() > 1 << 16) {
            Out(out);
            out.clear();
        }
    }
    Out(out);
}

int RunQueue(const QStringList &args)
{
    // Least certain first needs the model: the suggestion module orders the queue.
    const int order = int(args.indexOf(QLatin1String("--order")));
    if (order >= 0) {
        if (order + 1 >= args.size())
            return UsageError(QStringLiteral("--order needs file or uncertain"));
        QStringList rest = args;
        const QString how = rest.takeAt(order + 1);
        rest.removeAt(order);
        if (how == QLatin1String("uncertain"))
            return RunSuggestVerb("queue", rest);
        if (how != QLatin1String("file"))
            return UsageError(QStringLiteral("--order takes file or uncertain, not '%1'").arg(how));
        return RunQueue(rest);
    }
    TEventList list;
    TReviewQueue queue;
    QString file, failure;
    bool loaded = false;
    const int status = BuildCliQueue(args, list, queue, file, failure, loaded);
    if (status >= 0)
        return status;
    WriteRecordNumbers(queue.Records());
    if (!loaded) {
        Err(failure);
        return 1;
    }
    return 0;
}
