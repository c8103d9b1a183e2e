#include "LogBuilder.h"
#include "LogGenerator.h"
#include "TestSupport.h"
#include "eventlog/EventCounts.h"
#include "eventlog/EventList.h"
#include "eventlog/EventStream.h"
#include "eventlog/TraceFeatures.h"
#include "review/ReviewFile.h"

#include <QFile>
#include <QTest>
#include <algorithm>
#include <limits>
#include <tuple>

namespace {
QByteArray Generated(quint64 seed, int events, int maxTrace)
{
    TLogGenOptions o;
    o.Seed = seed;
    o.TargetEvents = events;
    o.MaxTrace = maxTrace;
    o.SpanDays = 4;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gen.lg2"));
    GenerateLogFile(o, path.toStdString());
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Every n-th line, from the first-th on (0-based), of the lines for which keep holds, replaced by what make makes of
// it.
QByteArray Damage(const QByteArray &log, int first, int n, const std::function<bool(const QByteArray &)> &keep,
                  const std::function<QByteArray(const QByteArray &)> &make)
{
    QList<QByteArray> lines = log.split('\n');
    int seen = 0;
    for (QByteArray &l : lines) {
        if (!keep(l))
            continue;
        if (seen >= first && (seen - first) % n == 0)
            l = make(l.chopped(1)) + '\r';
        ++seen;
    }
    return lines.join('\n');
}

bool IsStart(const QByteArray &l)
{
    return l.startsWith('S');
}

// Start records of channel 1 that no finish record ends, so each trace runs on to the end
// of the file, among finished events of channel 2; bad: a start record with no channel
// digit in the middle, which every open trace fails at.
QByteArray Unfinished(int starts, bool bad)
{
    LogBuilder b;
    for (int i = 0; i < starts; ++i) {
        if (bad && i == starts / 2)
            b.Start('x', i);
        b.Start('1', i).Samples(1, 1 + (i * 37) % 60);
        if (i % 5 == 0)
            b.Start('2', i).Samples(2, 30).Finish('2');
    }
    return b.Text();
}
} // namespace

class tst_EventStream : public QObject {
    Q_OBJECT
private slots:
    void agreesWithTheStoredList_data();
    void agreesWithTheStoredList();

private:
    TestFiles FFiles;
};

void tst_EventStream::agreesWithTheStoredList_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("readPast");
    QTest::addColumn<int>("block"); // of the read-ahead, 0: none
    QTest::addColumn<int>("threads");
    QList<std::tuple<const char *, QByteArray, bool>> logs;
    const QByteArray plain = Generated(5, 600, 3000);
    logs.append({"generated", plain, false});
    logs.append({"long traces", Generated(6, 150, 12000), false});
    logs.append({"empty", QByteArray(), false});
    logs.append({"bad dates inside traces",
                 Damage(plain, 3, 11, IsStart, [](QByteArray l) { return l.replace(2, 8, "31/02/03"); }), false});
    logs.append({"bad channel digits",
                 Damage(plain, 5, 23, IsStart, [](QByteArray l) { return l.replace(24, 1, "x"); }), false});
    logs.append({"bad direction letters",
                 Damage(plain, 1, 7, IsStart, [](QByteArray l) { return l.replace(26, 1, "Q"); }), false});
    const QByteArray badLine = Damage(
        plain, 900, 100000, [](const QByteArray &l) { return l.startsWith('D'); },
        [](QByteArray l) { return l.replace(0, 1, "X"); });
    logs.append({"a bad line stops the load", badLine, false});
    logs.append({"a bad line read past", badLine, true});
    logs.append({"a finish record of no channel",
                 Damage(
                     plain, 200, 100000, [](const QByteArray &l) { return l.startsWith('F'); },
                     [](QByteArray) { return QByteArray("F 7"); }),
                 false});
    logs.append({"cut in a line", plain.left(plain.size() * 2 / 3), false});
    // Lines the data scan stops at: each is read one by one, and the scan goes on after it.
    auto isData = [](const QByteArray &l) { return l.startsWith('D'); };
    logs.append({"lone carriage returns in data records",
                 Damage(plain, 2, 13, isData, [](QByteArray l) { return l.insert(7, '\r'); }), false});
    logs.append(
        {"data records ended by CR CR LF", Damage(plain, 4, 9, isData, [](QByteArray l) { return l + '\r'; }), false});
    logs.append({"lines too long, read past",
                 Damage(plain, 6, 17, isData, [](QByteArray l) { return l + QByteArray(300, 'p'); }), true});
    logs.append({"bad column 2, read past",
                 Damage(plain, 8, 19, isData, [](QByteArray l) { return l.replace(1, 1, "x"); }), true});
    logs.append({"lines ended by CR NUL", QByteArray(plain).replace("\r\nS", QByteArray("\r\0S", 3)), false});
    // Every event waits for the first one's trace, which the end of the file ends.
    logs.append({"start records without finish records", Unfinished(4000, false), false});
    logs.append({"start records without finish records, one without a channel", Unfinished(3000, true), false});
    for (const auto &[name, log, readPast] : logs) {
        QTest::addRow("%s", name) << log << readPast << 0 << 0;
        // Blocks of a few lines, and of less than one, so every kind of line meets a block edge.
        QTest::addRow("%s, read ahead", name) << log << readPast << 4093 << 3;
        QTest::addRow("%s, read ahead in small blocks", name) << log << readPast << 200 << 1;
    }
}

void tst_EventStream::agreesWithTheStoredList()
{
    // What the stream hands on, event by event, is what the stored list holds; its counts,
    // verdicts and trace features are those worked out from the stored list.
    QFETCH(QByteArray, log);
    QFETCH(bool, readPast);
    QFETCH(int, block);
    QFETCH(int, threads);
    const QString path = FFiles.Write(QStringLiteral("log.lg2"), log);
    ScriptedResponder boxes;
    boxes.AllowAny();
    struct TLimits {
        ~TLimits() { TDataFile::SetReadAheadLimits(TDataFile::ReadAheadMinSize, TDataFile::ReadAheadBlock); }
    } restore;

    // The stored list is read without reading ahead, whatever the stream does.
    TDataFile::SetReadAheadLimits(std::numeric_limits<qint64>::max(), TDataFile::ReadAheadBlock);
    TEventList list;
    list.SetReadPastBadLines(readPast);
    QString listFailure;
    try {
        list.LoadFromFile(path);
    } catch (const Exception &e) {
        listFailure = e.Message();
    }
    const qint64 lineNo = list.DataFile()->LineNo();
    const std::vector<TTraceFeatures> features = TTraceFeatureScan::ForList(list);
    list.DataFile()->SetLineNo(lineNo);

    // A review with a verdict for every seventh record, some of them for the wrong line,
    // one beyond the log and one of a kind this version does not know.
    QByteArray csv("record,line,verdict,note\r\n");
    for (int i = 0; i < list.Count(); i += 7)
        csv += QByteArray::number(i + 1) + ',' + QByteArray::number(list.Event(i)->LineNo() + (i % 5 == 0)) + ','
               + (i % 2 ? "up" : "not-fish") + ",\r\n";
    csv += "3,1,maybe,\r\n" + QByteArray::number(list.Count() + 4) + ",1,down,\r\n";
    TReviewFile review;
    QStringList ignored;
    QVERIFY(review.Parse(csv, ignored));
    QStringList applyWarnings;
    const std::vector<TVerdict> verdicts = review.Apply(list, applyWarnings);
    const QByteArray stored = TEventCounts(list, TCountPeriod::Hour, &verdicts).Csv();

    if (block > 0)
        TDataFile::SetReadAheadLimits(0, block, threads);
    TEventStream stream;
    stream.SetFeatures(true);
    stream.SetReadPastBadLines(readPast);
    TEventCounts counts(TCountPeriod::Hour);
    TVerdictMatcher matcher(review);
    int handed = 0, mostHeld = 0;
    bool readAhead = false;
    stream.OnEvent = [&](const TStreamedEvent &s) {
        const int i = s.Event.Index();
        QCOMPARE(i, handed++);
        const TEvent &e = *list.Event(i);
        QCOMPARE(s.Event.LineNo(), e.LineNo());
        QCOMPARE(s.Event.FilePos(), e.FilePos());
        QCOMPARE(s.Event.StartTime(), e.StartTime());
        QCOMPARE(s.Event.Channel(), e.Channel());
        QCOMPARE(s.Event.Direction(), e.Direction());
        QCOMPARE(int(s.Event.Kind()), int(e.Kind()));
        QCOMPARE(s.Event.Finished(), e.Finished());
        QCOMPARE(s.Next, list.NextEventOnChannel(i));
        QVERIFY(s.Features);
        const TTraceFeatures &f = *s.Features, &want = features[size_t(i)];
        QCOMPARE(f.Failed, want.Failed);
        QCOMPARE(f.Failure, want.Failure);
        if (!want.Failed) {
            QCOMPARE(f.Samples, want.Samples);
            QCOMPARE(f.Max, want.Max);
            QCOMPARE(f.Min, want.Min);
            QCOMPARE(f.PeakAbs, want.PeakAbs);
            QCOMPARE(f.PeakPos, want.PeakPos);
        }
        counts.Add(s.Event, matcher.Match(s.Event));
        readAhead = readAhead || stream.List().DataFile()->IsReadingAhead();
        mostHeld = std::max(mostHeld, stream.List().Count() - stream.List().FirstHeld());
    };
    QString failure;
    QCOMPARE(stream.Run(path, failure), listFailure.isEmpty());
    QCOMPARE(failure, listFailure);
    QCOMPARE(handed, list.Count());
    QCOMPARE(stream.List().Count(), list.Count());
    for (const TEventKind k : {TEventKind::Fish, TEventKind::Event, TEventKind::Dummy})
        QCOMPARE(stream.List().KindCount(k), list.KindCount(k));
    QCOMPARE(stream.List().SkippedLines().size(), list.SkippedLines().size());
    for (qsizetype k = 0; k < list.SkippedLines().size(); ++k) {
        QCOMPARE(stream.List().SkippedLines()[k].LineNo, list.SkippedLines()[k].LineNo);
        QCOMPARE(stream.List().SkippedLines()[k].Message, list.SkippedLines()[k].Message);
    }
    QCOMPARE(stream.List().LoadedSize(), list.LoadedSize());
    // An early trace of a great many segments holds every event after it till it ends.
    auto segments = [&list](int i) {
        int n = 1;
        for (; list.NextEventOnChannel(i) > i; ++n)
            i = list.NextEventOnChannel(i);
        return n;
    };
    bool longWait = false;
    for (int i = 0; i < list.Count() / 2 && !longWait; ++i)
        longWait = segments(i) > list.Count() / 8;
    if (block > 0 && log.size() > 4 * block && handed > 10 && !longWait)
        QVERIFY2(readAhead, "the stream did not read ahead");
    QCOMPARE(stream.List().FirstHeld(), stream.List().Count()); // nothing left behind

    // The scan of a loaded list (the Events window's) reads ahead the same way.
    if (block > 0) {
        const std::vector<TTraceFeatures> scanned = TTraceFeatureScan::ForList(list);
        QCOMPARE(scanned.size(), features.size());
        for (size_t i = 0; i < features.size(); ++i) {
            QCOMPARE(scanned[i].Failed, features[i].Failed);
            QCOMPARE(scanned[i].Failure, features[i].Failure);
            QCOMPARE(scanned[i].Samples, features[i].Samples);
            QCOMPARE(scanned[i].Max, features[i].Max);
            QCOMPARE(scanned[i].Min, features[i].Min);
            QCOMPARE(scanned[i].PeakAbs, features[i].PeakAbs);
            QCOMPARE(scanned[i].PeakPos, features[i].PeakPos);
        }
    }

    counts.Finish();
    QCOMPARE(counts.Csv(), stored);
    QStringList streamWarnings;
    matcher.Finish(stream.List().Count(), streamWarnings);
    QCOMPARE(streamWarnings, applyWarnings);
    // Only the events whose traces are still open wait: never the whole log, unless a
    // trace runs on to its end.
    if (list.Count() > 100 && !longWait)
        QVERIFY2(mostHeld < list.Count() / 4, qPrintable(QString::number(mostHeld)));
}

QTEST_GUILESS_MAIN(tst_EventStream)
#include "tst_EventStream.moc"
