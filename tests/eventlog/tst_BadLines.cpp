#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "eventlog/TraceReader.h"

#include "LogBuilder.h"
#include "TestSupport.h"

#include <QTest>

// Loads that meet damaged lines: overlong lines are passed over, the boxes of a load can
// be silenced, and a load may read past malformed lines when asked to.
class tst_BadLines : public QObject {
    Q_OBJECT
private slots:
    void overlongLinePassedOver_data();
    void overlongLinePassedOver();
    void silencedLoad();
    void skippedLinesKeptUpToACap();
    void plainTextWriterTakesTheBoxes();
    void readPast_data();
    void readPast();
    void defaultLoadStillEndsAtMalformedLine();
    void traceReadsOverBadLines();
    void dataFileSkipMode_data();
    void dataFileSkipMode();

private:
    TestFiles files;
};

namespace {
// Samples the trace of event index of list gives.
QList<int> Trace(TEventList &list, int index)
{
    QList<int> got;
    TEvent *e = list.Event(index);
    TTraceReader(list).FillSeries(e->Channel(), e, [&](int v) { got.append(v); });
    return got;
}
} // namespace

void tst_BadLines::overlongLinePassedOver_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("300 characters of data") << "D " + QByteArray(298, 'A');
    QTest::newRow("300 characters of start record")
        << QByteArray("S 01/02/03 04:05:06 001 1 U 002") + QByteArray(269, ' ');
    // A carriage return inside the line does not end it.
    QTest::newRow("lone carriage returns") << "D " + QByteArray(150, 'A') + "\r\r" + QByteArray(150, 'B');
    QTest::newRow("NUL-ended") << "D " + QByteArray(400, 'A');
}

void tst_BadLines::overlongLinePassedOver()
{
    QFETCH(QByteArray, line);
    LogBuilder b;
    b.Start('1', 1).Samples(1, 3).Line(line).Samples(1, 2).Finish('1').Start('2', 2).Samples(2, 4).Finish('2');
    QByteArray text = b.Text();
    if (QTest::currentDataTag() == QByteArray("NUL-ended"))
        text.replace(line + "\r\n", line + QByteArray("\r\0", 2));
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Invalid file format: line longer than 255 characters in line 3"));
    TEventList list;
    list.LoadFromFile(files.Write(QStringLiteral("long.lg2"), text));
    QVERIFY(boxes.Done());
    QCOMPARE(boxes.Boxes().first().CheckBoxText, TEventList::SilenceText());
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Event(1)->LineNo(), 6);
    QCOMPARE(list.SkippedLines().size(), 1);
    QCOMPARE(list.SkippedLines().first().LineNo, 3);
    // The trace runs on over the overlong line.
    QCOMPARE(Trace(list, 0).size(), 5);
    QCOMPARE(Trace(list, 1).size(), 4);
}

void tst_BadLines::silencedLoad()
{
    // Fifty bad start records between good ones: one box ticked, the rest kept silently.
    LogBuilder b;
    b.Start('1', 0).Finish('1');
    for (int i = 0; i < 50; ++i)
        b.Start('7', i).Line("D A0");
    b.Start('2', 1).Finish('2');
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Invalid event start record S 01/02/03 04:05:00 001 7 U 002 at line 3"), mrOk, true);
    TEventList list;
    list.LoadFromFile(files.Write(QStringLiteral("fifty.lg2"), b.Text()));
    QVERIFY(boxes.Done());
    QCOMPARE(boxes.Boxes().size(), 1);
    QVERIFY(list.BadLinesSilenced());
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.SkippedLines().size(), 50);
    QCOMPARE(list.SkippedLines().first().LineNo, 3);
    QCOMPARE(list.SkippedLines().last().LineNo, 3 + 49 * 2);
    QCOMPARE(list.SkippedLines().last().Message,
             QStringLiteral("Invalid event start record S 01/02/03 04:05:49 001 7 U 002 at line 101"));

    // The next load starts unsilenced, with its own list.
    boxes.Expect(QStringLiteral("Invalid event start record S 01/02/03 04:05:00 001 7 U 002 at line 3"));
    boxes.AllowAny();
    list.LoadFromFile(files.Write(QStringLiteral("fifty.lg2"), b.Text()));
    QCOMPARE(boxes.Boxes().size(), 1 + 50);
    QVERIFY(!list.BadLinesSilenced());
    QCOMPARE(list.SkippedLines().size(), 50);
}

// A log of many bad lines keeps the first 1,000 for the report, and counts them all.
void tst_BadLines::skippedLinesKeptUpToACap()
{
    LogBuilder b;
    b.Start('1', 0).Finish('1');
    // Bad dates and bad channels by turns.
    for (int i = 0; i < 2500; ++i) {
        if (i % 2)
            b.Start('7', i % 60);
        else
            b.Line(QStringLiteral("S 31/02/03 04:05:%1 001 1 U 002").arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1());
        b.Line("D A0");
    }
    const QByteArray text = b.Text();
    ScriptedResponder boxes;
    boxes.AllowAny();
    TEventList list;
    list.LoadFromFile(files.Write(QStringLiteral("many.lg2"), text));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.SkippedCount(), 2500);
    QCOMPARE(list.SkippedLines().size(), TEventList::MaxKeptSkippedLines);
    QCOMPARE(list.SkippedLines().first().LineNo, 3);
    QCOMPARE(list.SkippedLines().last().LineNo, 3 + 999 * 2);
    QCOMPARE(boxes.Boxes().size(), 2500);
    QCOMPARE(list.SkippedLines().last().Message, boxes.Boxes()[999].Text);
    QVERIFY(boxes.Boxes()[0].Text.startsWith(QStringLiteral("Invalid date format in event S 31/02/03 04:05:00")));
    QVERIFY(boxes.Boxes()[1].Text.startsWith(QStringLiteral("Invalid event start record S 01/02/03 04:05:01 001 7")));
    // The next load counts afresh.
    list.LoadFromFile(files.Write(QStringLiteral("one.lg2"), LogBuilder().Start('1', 0).Finish('1').Text()));
    QCOMPARE(list.SkippedCount(), 0);
}

namespace {
QList<QByteArray> gWritten;
void Collect(std::string_view text)
{
    gWritten.append(QByteArray(text.data(), qsizetype(text.size())));
}
} // namespace

// Where a plain-text writer is installed (the command line), bad start records go to it
// as bytes, with the same text as the box and the bytes of the log as they are.
void tst_BadLines::plainTextWriterTakesTheBoxes()
{
    const QByteArray bytes = "S 31/02/03 04:05:00 \xe9\xff 1 U\r\nS 01/02/03 04:05:01 001 9 U 002\r\n"
                             "S 01/02/03 04:05:02 001 1 U 002\r\n";
    ScriptedResponder boxes;
    gWritten.clear();
    SetPlainTextWriter(Collect);
    TEventList list;
    list.LoadFromFile(files.Write(QStringLiteral("writer.lg2"), bytes));
    SetPlainTextWriter(nullptr);
    QVERIFY(boxes.Boxes().isEmpty());
    QCOMPARE(gWritten, (QList<QByteArray>{"Invalid date format in event S 31/02/03 04:05:00 \xe9\xff 1 U at line 1",
                                          "Invalid event start record S 01/02/03 04:05:01 001 9 U 002 at line 2"}));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(list.SkippedCount(), 2);
    QCOMPARE(list.SkippedLines().first().Message,
             QStringLiteral("Invalid date format in event S 31/02/03 04:05:00 \u00e9\u00ff 1 U at line 1"));
}

void tst_BadLines::readPast_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QString>("message");
    QTest::newRow("stray byte before a start record")
        << QByteArray("\x07S 01/02/03 04:05:09 001 1 U 002")
        << QStringLiteral("Invalid file format: \x07 found in col 1 in line 3");
    QTest::newRow("serial noise in column 2")
        << QByteArray("D\xff\xfe garbage")
        << QStringLiteral("Invalid file format: non-space char found in col 2 in line 3");
    QTest::newRow("empty line") << QByteArray() << QStringLiteral("Invalid file format: \r found in col 1 in line 3");
    QTest::newRow("carriage return in column 2")
        << QByteArray("D") << QStringLiteral("Invalid file format: non-space char found in col 2 in line 3");
    QTest::newRow("bad finish record") << QByteArray("F 9") << QStringLiteral("Invalid channel number 9 in line 3");
}

void tst_BadLines::readPast()
{
    QFETCH(QByteArray, bad);
    QFETCH(QString, message);
    LogBuilder b;
    b.Start('1', 1).Samples(1, 3).Line(bad).Samples(1, 2).Finish('1').Start('2', 2).Samples(2, 4).Finish('2');
    ScriptedResponder boxes;
    boxes.Expect(message);
    TEventList list;
    list.SetReadPastBadLines(true);
    list.LoadFromFile(files.Write(QStringLiteral("past.lg2"), b.Text()));
    QVERIFY(boxes.Done());
    QCOMPARE(list.Count(), 2);
    QCOMPARE(list.Event(1)->Channel(), 2);
    QCOMPARE(list.Event(1)->LineNo(), 6);
    QVERIFY(list.Event(0)->Finished());
    QCOMPARE(list.SkippedLines().size(), 1);
    QCOMPARE(list.SkippedLines().first().Message, message);
    // Everything after the bad line is within reach, its trace too.
    QCOMPARE(Trace(list, 0).size(), 5);
    QCOMPARE(Trace(list, 1).size(), 4);
}

void tst_BadLines::defaultLoadStillEndsAtMalformedLine()
{
    LogBuilder b;
    b.Start('1', 1).Finish('1').Line("\x07S 01/02/03 04:05:09 001 1 U 002").Start('2', 2).Finish('2');
    ScriptedResponder boxes;
    TEventList list;
    try {
        list.LoadFromFile(files.Write(QStringLiteral("stray.lg2"), b.Text()));
        QFAIL("the load went past the malformed line");
    } catch (const EInvalidFileFormat &e) {
        QCOMPARE(e.Message(), QStringLiteral("Invalid file format: \x07 found in col 1 in line 3"));
    }
    QCOMPARE(list.Count(), 1);
    QVERIFY(boxes.Boxes().isEmpty());
}

void tst_BadLines::traceReadsOverBadLines()
{
    // Noise in the middle of a trace: the samples after it belong to the trace.
    QList<int> first, second;
    LogBuilder b;
    b.Start('3', 1).Samples(3, 150, &first).Line("#\x01noise").Samples(3, 120, &second).Finish('3');
    ScriptedResponder boxes;
    boxes.AllowAny();
    TEventList list;
    list.SetReadPastBadLines(true);
    list.LoadFromFile(files.Write(QStringLiteral("noise.lg2"), b.Text()));
    QCOMPARE(list.Count(), 1);
    TDataSeries series;
    TTraceReader(list).FillSeries(3, list.Event(0), [&](int v) { series.SetNewDataPoint(v); });
    QCOMPARE(series.NumPoints(), 270);
    QCOMPARE(list.Event(0)->SampleCount(), 270);
    QCOMPARE(TTraceReader(list).CountSamples(3, list.Event(0)->FilePos()), 270);
    QCOMPARE(series.DataPoint(151), second.first());
    QCOMPARE(series.DataPoint(270), second.last());
}

void tst_BadLines::dataFileSkipMode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("next"); // the line read after the bad one
    QTest::newRow("bad column 1") << QByteArray("XYZ\r\nD 1\r\n") << QByteArray("D 1");
    QTest::newRow("bad column 2, CR then NUL") << QByteArray("Sx\r\0D 2\r\n", 9) << QByteArray("D 2");
    QTest::newRow("CR in column 1 without LF") << QByteArray("\rQ\r\nD 3\r\n") << QByteArray("D 3");
    QTest::newRow("CR LF right after the letter") << QByteArray("F\r\nD 4\r\n") << QByteArray("D 4");
    QTest::newRow("CR and LF inside the noise") << QByteArray("?\r?\n?\r\nD 5\r\n") << QByteArray("D 5");
}

void tst_BadLines::dataFileSkipMode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, next);
    TDataFile f;
    f.SetSkipBadLines(true);
    f.OpenFile(files.Write(QStringLiteral("skip.lg2"), bytes));
    QVERIFY_THROWS_EXCEPTION(EBadLine, f.ReadLine());
    QCOMPARE(f.LineNo(), 1);
    QCOMPARE(f.ReadLine(), next);
    QCOMPARE(f.LineNo(), 2);
    QCOMPARE(f.FilePos(), qint64(bytes.size()));
}

QTEST_GUILESS_MAIN(tst_BadLines)
#include "tst_BadLines.moc"
