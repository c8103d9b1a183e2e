#include "LogBuilder.h"
#include "TestSupport.h"
#include "catalog/LogIndexer.h"
#include "eventlog/EventList.h"
#include "eventlog/EventSelection.h"
#include "eventlog/EventStream.h"
#include "eventlog/TraceFeatures.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTest>

// Every reader of a log's records whole over the same damaged logs: the list's load (the
// oracle), the stream, the features of its traces, repair, the selection save and the
// catalog's reader must report the same lines with the same messages, and fail at the
// same line with the same message.
class tst_LogPassClients : public QObject {
    Q_OBJECT
private slots:
    void sameLinesAndMessages_data();
    void sameLinesAndMessages();

private:
    TestFiles FFiles;
};

namespace {
// A few events on two channels, one trace continued, with line inserted after the
// second event's samples.
QByteArray Log(const QByteArray &damage, bool unended = false)
{
    LogBuilder b;
    b.Start('1', 1).Samples(1, 150).Start('2', 2).Samples(2, 40);
    if (!damage.isEmpty())
        b.Line(damage);
    b.Samples(1, 30).Finish('1').Finish('2').Start('3', 3).Samples(3, 20).Start('3', 4).Samples(3, 10).Finish('3');
    QByteArray log = b.Text();
    if (unended)
        log += "D AB";
    return log;
}

struct TLoad {
    QStringList Skipped; // "line N: message"
    QString Failure;
    int Count = 0;
};

TLoad LoadList(TEventList &list, const QString &path, bool readPast)
{
    TLoad r;
    list.SetReadPastBadLines(readPast);
    try {
        list.LoadFromFile(path);
    } catch (const Exception &e) {
        r.Failure = e.Message();
    }
    for (const TSkippedLine &s : list.SkippedLines())
        r.Skipped << QStringLiteral("line %1: %2").arg(s.LineNo).arg(s.Message);
    r.Count = list.Count();
    return r;
}
} // namespace

void tst_LogPassClients::sameLinesAndMessages_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::newRow("undamaged") << Log(QByteArray());
    QTest::newRow("bad column 1") << Log("X broken");
    QTest::newRow("bad column 2") << Log("Dxbroken");
    QTest::newRow("finish record of no channel") << Log("F 9");
    QTest::newRow("start record with a bad date") << Log("S 31/02/03 04:05:06 123 1 U 045");
    QTest::newRow("start record with no channel digit") << Log("S 01/02/03 04:05:06 123 x U 045");
    QTest::newRow("start record of channel 7") << Log("S 01/02/03 04:05:06 123 7 U 045");
    QTest::newRow("line too long") << Log("D " + QByteArray(300, 'A'));
    QTest::newRow("lone carriage return in a data record") << Log("D AB\rCD");
    QTest::newRow("unended last line") << Log(QByteArray(), true);
    QTest::newRow("a bad line and an unended last line") << Log("X broken", true);
}

void tst_LogPassClients::sameLinesAndMessages()
{
    QFETCH(QByteArray, log);
    const QString path = FFiles.Write(QStringLiteral("log.lg2"), log);
    ScriptedResponder boxes;
    boxes.AllowAny();

    for (const bool readPast : {false, true}) {
        const QString policy = readPast ? QStringLiteral("reading past") : QStringLiteral("stopping");
        TEventList list;
        const TLoad want = LoadList(list, path, readPast);

        // The stream loads through the same pass.
        TEventStream stream;
        stream.SetFeatures(true);
        stream.SetReadPastBadLines(readPast);
        int streamed = 0;
        stream.OnEvent = [&](const TStreamedEvent &) { ++streamed; };
        QString streamFailure;
        stream.Run(path, streamFailure);
        QStringList streamSkipped;
        for (const TSkippedLine &s : stream.List().SkippedLines())
            streamSkipped << QStringLiteral("line %1: %2").arg(s.LineNo).arg(s.Message);
        QCOMPARE(streamSkipped, want.Skipped);
        QCOMPARE(streamFailure, want.Failure);
        QCOMPARE(streamed, want.Count);

        // A trace the load stopped in fails with the load's message; none fails otherwise.
        // A trace is read as the graph reads it, numbering its lines on from the load's
        // last, so only the line number may differ.
        const std::vector<TTraceFeatures> features = TTraceFeatureScan::ForList(list);
        QCOMPARE(int(features.size()), want.Count);
        const QRegularExpression lineNo(QStringLiteral(" in line \\d+$"));
        for (const TTraceFeatures &f : features)
            if (f.Failed && !f.Failure.contains(QLatin1String("is not a valid integer value")))
                QVERIFY2(!want.Failure.isEmpty()
                             && QString(f.Failure).remove(lineNo) == QString(want.Failure).remove(lineNo),
                         qPrintable(policy + ": " + f.Failure + " / " + want.Failure));

        // The selection save copies every chosen trace up to where the load stopped: the
        // copy loads whole, with the same events.
        QBuffer copy;
        copy.open(QIODevice::WriteOnly);
        WriteEventSelection(
            list, [](int) { return true; }, TSelectionFormat::AsRecorded, copy);
        const QString copyPath = FFiles.Write(QStringLiteral("copy.lg2"), copy.data());
        TEventList copied;
        const TLoad fromCopy = LoadList(copied, copyPath, false);
        QVERIFY2(fromCopy.Failure.isEmpty(), qPrintable(fromCopy.Failure));
        QCOMPARE(copied.Count(), want.Count);

        if (!readPast) {
            // The catalog reads as the viewer loads, without reading past.
            TLogIndexer indexer;
            int indexed = 0;
            QString failure;
            const bool ok = indexer.Run(
                path, TIndexResume{}, [&](const TIndexedEvent &) { ++indexed; }, failure);
            QCOMPARE(ok, want.Failure.isEmpty());
            QCOMPARE(failure, want.Failure);
            QStringList messages;
            for (const QString &s : want.Skipped)
                messages << s.section(QStringLiteral(": "), 1);
            QCOMPARE(indexer.Warnings(), messages);
            if (ok)
                QCOMPARE(indexed, want.Count);
            continue;
        }

        // repair drops what a load reading past passes over, at the same lines, and the
        // unended last line the load leaves unread.
        const CliResult r = RunCli({QStringLiteral("repair"), path, FFiles.Path(QStringLiteral("repaired.lg2"))});
        QCOMPARE(r.Status, 0);
        QStringList dropped;
        for (const QByteArray &l : r.Err.split('\n'))
            if (l.startsWith("line "))
                dropped << QString::fromUtf8(l);
        QStringList expected = want.Skipped;
        if (log.endsWith("D AB"))
            expected << QStringLiteral("line %1: Last line has no line end").arg(log.count('\n') + 1);
        QCOMPARE(dropped, expected);
        TEventList repaired;
        const TLoad fromRepair = LoadList(repaired, FFiles.Path(QStringLiteral("repaired.lg2")), false);
        QVERIFY(fromRepair.Failure.isEmpty() && fromRepair.Skipped.isEmpty());
        QCOMPARE(fromRepair.Count, want.Count);
    }
}

QTEST_GUILESS_MAIN(tst_LogPassClients)
#include "tst_LogPassClients.moc"
