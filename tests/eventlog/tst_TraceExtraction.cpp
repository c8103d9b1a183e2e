#include "TestSupport.h"
#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "eventlog/TraceFeatures.h"
#include "eventlog/TraceReader.h"
#include "support/LogBuilder.h"

#include <QFile>
#include <QTest>
#include <algorithm>

namespace {
QList<int> Fill(TEventList &list, int index)
{
    QList<int> got;
    TEvent *e = list.Event(index);
    TTraceReader(list).FillSeries(e->Channel(), e, [&got](int v) { got.append(v); });
    return got;
}

int Count(TEventList &list, int index)
{
    const TEvent *e = list.Event(index);
    return TTraceReader(list).CountSamples(e->Channel(), e->FilePos());
}

QList<int> PairWalk(const QByteArray &line, int channel)
{
    QList<int> got;
    try {
        for (int k = 1;; ++k) {
            const TDataPair p = TDataFile::GetDataPair(line, k);
            if (p.Channel == channel)
                got.append(p.Value);
        }
    } catch (const EEndOfLine &) {
    }
    return got;
}
} // namespace

class tst_TraceExtraction : public QObject {
    Q_OBJECT
private slots:
    void followsContinuationOnOneChannel();
    void otherChannelsInsideTrace();
    void emptySegment();
    void oddLengthLine();
    void decodesAsGetDataPair();
    void longerThanSeries();
    void startRecordColumn25_data();
    void startRecordColumn25();
    void badStartRecordInsideTrace_data();
    void badStartRecordInsideTrace();
    void formatErrorDuringFill();
    void countSamplesBadChannel();
    void readsFromTheEventOnward();
    void refusesMisuse();
    void fileCutAfterLoad_data();
    void fileCutAfterLoad();
    void recordSeries();

private:
    TestFiles FFiles;
};

void tst_TraceExtraction::followsContinuationOnOneChannel()
{
    QList<int> seg0, seg1;
    LogBuilder b;
    b.Start('2').Samples(2, 3, &seg0).Start('2', 1).Samples(2, 2, &seg1).Finish('2');
    TEventList list;
    list.LoadFromFile(FFiles.Write("chain.lg2", b.Text()));
    QCOMPARE(list.Count(), 2);

    QCOMPARE(Fill(list, 0), seg0 + seg1);
    QCOMPARE(list.Event(0)->SampleCount(), 3);
    QCOMPARE(list.Event(1)->SampleCount(), 2);

    list.Event(0)->SetSampleCount(99);
    QCOMPARE(Fill(list, 1), seg1);
    QCOMPARE(list.Event(1)->SampleCount(), 2);
    QCOMPARE(list.Event(0)->SampleCount(), 99); // not part of event 1's chain

    // Filling again counts afresh rather than adding on.
    QCOMPARE(Fill(list, 0), seg0 + seg1);
    QCOMPARE(list.Event(0)->SampleCount(), 3);
    QCOMPARE(list.Event(1)->SampleCount(), 2);

    QCOMPARE(Count(list, 0), 3); // one segment: stops at the next start record of channel 2
    QCOMPARE(Count(list, 1), 2);
    QCOMPARE(TTraceReader(list).CountSamples(2, 0), 0); // the first line is channel 2's start
}

void tst_TraceExtraction::otherChannelsInsideTrace()
{
    LogBuilder b;
    b.Start('1') // event 0
        .Data({{1, 10}, {3, 99}, {1, -11}})
        .Start('3', 1) // event 1
        .Data({{3, 98}, {1, 12}})
        .Finish('3')
        .Start('2', 2) // event 2
        .Data({{2, 97}, {1, -13}})
        .Start('1', 3) // event 3 continues event 0
        .Data({{1, 14}, {4, 96}})
        .Finish('4')
        .Data({{1, 127}})
        .Start('1', 4) // event 4, finished by the end of the file
        .Data({{4, 1}, {1, -128}, {2, 3}});
    TEventList list;
    list.LoadFromFile(FFiles.Write("mixed.lg2", b.Text()));
    QCOMPARE(list.Count(), 5);

    QCOMPARE(Fill(list, 0), QList<int>({10, -11, 12, -13, 14, 127, -128}));
    QCOMPARE(list.Event(0)->SampleCount(), 4);
    QCOMPARE(list.Event(3)->SampleCount(), 2);
    QCOMPARE(list.Event(4)->SampleCount(), 1);
    for (int i : {0, 3, 4})
        QCOMPARE(Count(list, i), list.Event(i)->SampleCount());

    QCOMPARE(Fill(list, 1), QList<int>({98}));    // 99 came before channel 3's start record
    QCOMPARE(Fill(list, 2), QList<int>({97, 3})); // channel 2 runs to the end of the file
    QCOMPARE(Count(list, 2), 2);
}

void tst_TraceExtraction::emptySegment()
{
    LogBuilder b;
    // "D " alone: the record letter and its space are no sample (D would decode as channel 1).
    b.Start('1').Line("D ").Data({{2, 5}}).Finish('1').Data({{1, 6}});
    TEventList list;
    list.LoadFromFile(FFiles.Write("empty.lg2", b.Text()));
    list.Event(0)->SetSampleCount(7);
    QCOMPARE(Fill(list, 0), QList<int>());
    QCOMPARE(list.Event(0)->SampleCount(), 0);
    QCOMPARE(Count(list, 0), 0);
}

void tst_TraceExtraction::oddLengthLine()
{
    LogBuilder b;
    // A3 is 19; the lone A pairs with 0: 0x10.
    b.Start('1').Line("D A3A").Line("D Z5p").Finish('1');
    TEventList list;
    list.LoadFromFile(FFiles.Write("odd.lg2", b.Text()));
    QCOMPARE(Fill(list, 0), QList<int>({19, 16}));
    QCOMPARE(Count(list, 0), 2);
}

void tst_TraceExtraction::decodesAsGetDataPair()
{
    // Data lines of every length and random bytes (no carriage return): each channel's
    // trace must be what walking the pairs with GetDataPair gives.
    QRandomGenerator rnd(777);
    LogBuilder b;
    b.Start('1').Start('2').Start('3').Start('4');
    QList<QByteArray> lines;
    for (int len = 2; len <= 255; ++len) {
        QByteArray line("D ");
        while (line.size() < len) {
            const char c = char(rnd.bounded(256));
            if (c != '\r')
                line += c;
        }
        lines.append(line);
        b.Line(line);
    }
    b.Finish('1').Finish('2').Finish('3').Finish('4');
    TEventList list;
    list.LoadFromFile(FFiles.Write("random.lg2", b.Text()));
    QCOMPARE(list.Count(), 4);
    for (int ch = 1; ch <= 4; ++ch) {
        QList<int> expected;
        for (const QByteArray &l : lines)
            expected += PairWalk(l, ch);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(Fill(list, ch - 1), expected);
        QCOMPARE(Count(list, ch - 1), int(expected.size()));
    }
}

void tst_TraceExtraction::longerThanSeries()
{
    QList<int> written;
    LogBuilder b;
    b.Start('3').Samples(3, 9000, &written).Finish('3');
    TEventList list;
    list.LoadFromFile(FFiles.Write("long.lg2", b.Text()));
    TDataSeries s;
    TEvent *e = list.Event(0);
    s.SetStartTimes(e->StartTime(), e->StartTime());
    TTraceReader(list).FillSeries(3, e, [&s](int v) { s.SetNewDataPoint(v); });
    QCOMPARE(e->SampleCount(), 9000);
    QCOMPARE(Count(list, 0), 9000);
    QCOMPARE(s.NumPoints(), TDataSeries::MaxDataPoints);
    QCOMPARE(QList<int>(s.Points(), s.Points() + s.NumPoints()), written.mid(0, 8000));
}

void tst_TraceExtraction::startRecordColumn25_data()
{
    QTest::addColumn<QByteArray>("startRecord");
    QTest::addColumn<QString>("message"); // empty: the trace runs on over the record
    QTest::newRow("letter") << QByteArray("S 01/02/03 04:05:07 001 X U 002") << "'X' is not a valid integer value";
    QTest::newRow("blank") << QByteArray("S 01/02/03 04:05:07 001   U 002") << "' ' is not a valid integer value";
    QTest::newRow("missing") << QByteArray("S 01/02/03 04:05:07 00") << "'' is not a valid integer value";
    QTest::newRow("digit of no channel") << QByteArray("S 01/02/03 04:05:07 001 7 U 002") << QString();
}

void tst_TraceExtraction::startRecordColumn25()
{
    QFETCH(QByteArray, startRecord);
    QFETCH(QString, message);
    QList<int> before, after;
    LogBuilder b;
    b.Start('1').Samples(1, 3, &before).Line(startRecord).Samples(1, 2, &after).Finish('1');
    ScriptedResponder boxes;
    boxes.AllowAny(); // the load rejects the record in a box
    TEventList list;
    list.LoadFromFile(FFiles.Write("col25.lg2", b.Text()));
    QCOMPARE(list.Count(), 1);
    QCOMPARE(boxes.Boxes().size(), 1);

    QList<int> got;
    TEvent *e = list.Event(0);
    try {
        TTraceReader(list).FillSeries(1, e, [&got](int v) { got.append(v); });
        QVERIFY2(message.isEmpty(), "no conversion error");
        QCOMPARE(got, before + after);
    } catch (const EConvertError &err) {
        QVERIFY2(!message.isEmpty(), qPrintable(err.Message()));
        QCOMPARE(err.Message(), message);
        QCOMPARE(got, before);
        QCOMPARE(e->SampleCount(), 3);
    }
}

void tst_TraceExtraction::badStartRecordInsideTrace_data()
{
    QTest::addColumn<QByteArray>("bad"); // a start record of channel 1 inside event 0's trace
    QTest::addColumn<QString>("box");    // what the load says of it; empty: it is an event
    QTest::addColumn<bool>("continued"); // a readable start record of channel 1 follows it
    const QByteArray date("S 31/02/03 04:05:07 001 1 U 002");
    const QByteArray time("S 01/02/03 25:05:07 001 1 U 002");
    QTest::newRow("bad date") << date << QStringLiteral("Invalid date format in event ") + date + " at line 3" << true;
    QTest::newRow("bad time") << time << QStringLiteral("Invalid date format in event ") + time + " at line 3" << true;
    QTest::newRow("bad direction letter") << QByteArray("S 01/02/03 04:05:07 001 1 X 002") << QString() << false;
    QTest::newRow("the continuation itself unreadable")
        << date << QStringLiteral("Invalid date format in event ") + date + " at line 3" << false;
}

void tst_TraceExtraction::badStartRecordInsideTrace()
{
    // A start record of the channel begins the counter's next event on it, readable or
    // not: event 0's segment ends there, and its trace goes on only into the event that
    // record made.
    QFETCH(QByteArray, bad);
    QFETCH(QString, box);
    QFETCH(bool, continued);
    const bool isEvent = box.isEmpty();
    QList<int> seg0, seg1, later, other;
    LogBuilder b;
    b.Start('1').Samples(1, 3, &seg0).Line(bad).Samples(1, 2, &seg1);
    b.Start('2', 5).Samples(2, 2, &other); // another channel's start does not end it
    if (continued)
        b.Start('1', 9).Samples(1, 4, &later);
    b.Finish('2').Finish('1');
    ScriptedResponder boxes;
    if (!isEvent)
        boxes.Expect(box);
    TEventList list;
    list.LoadFromFile(FFiles.Write("bad-start.lg2", b.Text()));
    QVERIFY(boxes.Done());
    QCOMPARE(list.Count(), 2 + int(isEvent) + int(continued));

    // The chain shown for event 0 (its segments and label blocks) ends where its trace does.
    QCOMPARE(list.TraceNext(0), isEvent ? 1 : -1);
    QCOMPARE(list.NextEventOnChannel(0), isEvent ? 1 : continued ? list.Count() - 1 : -1);
    const QList<int> trace0 = isEvent ? seg0 + seg1 : seg0;
    QCOMPARE(Fill(list, 0), trace0);
    QCOMPARE(list.Event(0)->SampleCount(), 3);
    QCOMPARE(Count(list, 0), 3);
    if (isEvent) {
        QCOMPARE(list.Event(1)->SampleCount(), 2);
        QCOMPARE(Count(list, 1), 2);
    }
    const int last = list.Count() - 1;
    if (continued) {
        QCOMPARE(Fill(list, last), later);
        QCOMPARE(Count(list, last), 4);
    }
    QCOMPARE(Fill(list, isEvent ? 2 : 1), other);

    // The features of every record are those of the trace the graph reads.
    const std::vector<TTraceFeatures> features = TTraceFeatureScan::ForList(list);
    QCOMPARE(int(features.size()), list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        const QList<int> trace = Fill(list, i);
        const TTraceFeatures &f = features[size_t(i)];
        QVERIFY(!f.Failed);
        QCOMPARE(f.Samples, trace.size());
        QCOMPARE(f.Max, *std::max_element(trace.begin(), trace.end()));
        QCOMPARE(f.Min, *std::min_element(trace.begin(), trace.end()));
    }
}

void tst_TraceExtraction::formatErrorDuringFill()
{
    QList<int> before;
    LogBuilder b;
    b.Start('1').Samples(1, 2, &before).Line("X bad").Samples(1, 2).Finish('1');
    TEventList list;
    try {
        list.LoadFromFile(FFiles.Write("bad.lg2", b.Text()));
        QFAIL("the load did not fail");
    } catch (const EInvalidFileFormat &e) {
        QCOMPARE(e.Message(), QStringLiteral("Invalid file format: X found in col 1 in line 3"));
    }
    QCOMPARE(list.Count(), 1);
    QList<int> got;
    try {
        TTraceReader(list).FillSeries(1, list.Event(0), [&got](int v) { got.append(v); });
        QFAIL("the fill did not fail");
    } catch (const EInvalidFileFormat &e) {
        // Line numbers count on from the load: two more lines read.
        QCOMPARE(e.Message(), QStringLiteral("Invalid file format: X found in col 1 in line 5"));
    }
    QCOMPARE(got, before);
}

void tst_TraceExtraction::countSamplesBadChannel()
{
    QList<int> seg;
    LogBuilder b;
    b.Start('1').Samples(1, 2, &seg).Line("F 7").Samples(1, 2, &seg).Finish('1');
    TEventList list;
    QVERIFY_THROWS_EXCEPTION(EInvalidFileFormat, list.LoadFromFile(FFiles.Write("f7.lg2", b.Text())));
    QCOMPARE(list.DataFile()->LineNo(), 3);
    try {
        Count(list, 0);
        QFAIL("CountSamples did not fail");
    } catch (const EInvalidFileFormat &e) {
        QCOMPARE(e.Message(), QStringLiteral("Invalid channel number 7 in line 5"));
    }
    // Filling only compares the finish record's digit with its channel and reads on.
    QCOMPARE(Fill(list, 0), seg);
}

void tst_TraceExtraction::readsFromTheEventOnward()
{
    // A large file whose head is spoilt after the load: a trace near the end must still
    // be read, which it cannot be if anything reads the file from its start again.
    LogBuilder b;
    QList<int> last;
    for (int i = 0; i < 300; ++i)
        b.Start('1', i).Samples(1, 1000).Finish('1');
    b.Start('2').Samples(2, 50, &last).Finish('2');
    const QString path = FFiles.Write("big.lg2", b.Text());
    TEventList list;
    list.LoadFromFile(path);
    QCOMPARE(list.Count(), 301);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.write("X") == 1);
    f.close();
    QCOMPARE(Fill(list, 300), last);
    QCOMPARE(Fill(list, 299).size(), 1000);
}

void tst_TraceExtraction::refusesMisuse()
{
    LogBuilder b;
    b.Start('1').Samples(1, 300).Finish('1');
    const QString path = FFiles.Write("misuse.lg2", b.Text());
    TEventList list, other;
    list.LoadFromFile(path);
    other.LoadFromFile(path);

    // A second read started from the sink (as a paint handler run by the message pump
    // might) is refused instead of moving the read position under the fill.
    bool refused = false;
    TEvent *e = list.Event(0);
    TTraceReader(list).FillSeries(1, e, [&](int) {
        if (refused)
            return;
        try {
            TTraceReader(list).CountSamples(1, e->FilePos());
        } catch (const Exception &) {
            refused = true;
        }
    });
    QVERIFY(refused);
    QCOMPARE(e->SampleCount(), 300);

    // Nor may a reload free the events under a running fill.
    refused = false;
    TTraceReader(list).FillSeries(1, e, [&](int) {
        if (refused)
            return;
        try {
            list.LoadFromFile(path);
        } catch (const Exception &) {
            refused = true;
        }
    });
    QVERIFY(refused);
    QCOMPARE(list.Count(), 1);
    QCOMPARE(e->SampleCount(), 300);
    QCOMPARE(Count(list, 0), 300); // the guard is released afterwards

    QVERIFY_THROWS_EXCEPTION(Exception, TTraceReader(list).FillSeries(1, other.Event(0), [](int) {}));
    QVERIFY_THROWS_EXCEPTION(Exception, TTraceReader(list).FillSeries(0, e, [](int) {}));
    TDataFile loose;
    loose.OpenFile(path);
    QVERIFY_THROWS_EXCEPTION(Exception, TTraceReader(loose).FillSeries(1, e, [](int) {}));
    QCOMPARE(TTraceReader(loose).CountSamples(1, e->FilePos()), 300); // counting needs no list
}

// The log is cut (or replaced by a shorter one) after it was loaded. Record 1's trace
// lies in the first block the reader takes, the load ended in a later one, so the cut
// part is really read again.
void tst_TraceExtraction::fileCutAfterLoad_data()
{
    QTest::addColumn<int>("keep"); // bytes the file keeps, counted from record 1's first sample line; -1: all
    QTest::addColumn<bool>("fails");
    QTest::newRow("cut inside the trace") << 3000 << true;
    QTest::newRow("cut inside a line of the trace") << 3011 << true;
    QTest::newRow("cut where the trace begins") << 0 << true;
    QTest::newRow("cut after the trace's finish record") << 60000 << false; // the trace is whole
    QTest::newRow("grown since") << -1 << false;
}

void tst_TraceExtraction::fileCutAfterLoad()
{
    QFETCH(int, keep);
    QFETCH(bool, fails);
    LogBuilder b;
    QList<int> written;
    b.Start('1').Samples(1, 2000, &written).Finish('1');
    while (b.Text().size() < 600 * 1024)
        b.Start('2').Samples(2, 200).Finish('2');
    const QString path = FFiles.Write("cut.lg2", b.Text());
    TEventList list;
    list.LoadFromFile(path);
    QCOMPARE(list.LoadedSize(), qint64(b.Text().size()));
    const qint64 from = list.Event(0)->FilePos();
    if (keep >= 0) {
        QVERIFY(QFile::resize(path, from + keep));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write(LogBuilder().Start('3').Finish('3').Text());
    }

    TDataSeries series[4];
    if (!fails) {
        LoadRecordSeries(list, 0, {&series[0], &series[1], &series[2], &series[3]});
        QCOMPARE(QList<int>(series[0].Points(), series[0].Points() + series[0].NumPoints()), written);
        return;
    }
    series[0].SetNewDataPoint(5); // something an earlier record left
    try {
        LoadRecordSeries(list, 0, {&series[0], &series[1], &series[2], &series[3]});
        QFAIL("a trace read from a file cut short passed as whole");
    } catch (const EFileChanged &e) {
        QCOMPARE(e.Message(), QStringLiteral("%1 is shorter than when it was loaded (%2 bytes, it had %3): the trace "
                                             "of record 1 cannot be read")
                                  .arg(path)
                                  .arg(from + keep)
                                  .arg(b.Text().size()));
    }
    QCOMPARE(series[0].NumPoints(), 0);
    QVERIFY(!series[0].IsSelected());
    QVERIFY_THROWS_EXCEPTION(EFileChanged, Count(list, 0));
    QVERIFY_THROWS_EXCEPTION(EFileChanged, Fill(list, 0));
}

void tst_TraceExtraction::recordSeries()
{
    LogBuilder b;
    QList<int> ch3, ch1;
    b.Start('3').Samples(3, 150, &ch3).Start('1', 1).Samples(1, 20, &ch1).Finish('1').Finish('3');
    TEventList list;
    list.LoadFromFile(FFiles.Write("record.lg2", b.Text()));
    TDataSeries series[4];
    for (TDataSeries &s : series)
        s.SetIsSelected(true);
    const TChannelSeries all{&series[0], &series[1], &series[2], &series[3]};
    QCOMPARE(LoadRecordSeries(list, 0, all), list.Event(0));
    QCOMPARE(QList<int>(series[2].Points(), series[2].Points() + series[2].NumPoints()), ch3);
    QCOMPARE(series[2].Event(), list.Event(0));
    QCOMPARE(series[2].StartIndex(), 0);
    QCOMPARE(series[2].DataStartTime(), list.Event(0)->StartTime());
    QCOMPARE(
        QList<bool>({series[0].IsSelected(), series[1].IsSelected(), series[2].IsSelected(), series[3].IsSelected()}),
        QList<bool>({false, false, true, false}));

    // Only the record's channel needs a series.
    TDataSeries one;
    TChannelSeries only{};
    only[0] = &one;
    LoadRecordSeries(list, 1, only);
    QCOMPARE(QList<int>(one.Points(), one.Points() + one.NumPoints()), ch1);
    QVERIFY_THROWS_EXCEPTION(EBoundsError, LoadRecordSeries(list, 0, only));
    QVERIFY_THROWS_EXCEPTION(EBoundsError, LoadRecordSeries(list, 2, all));
    QVERIFY_THROWS_EXCEPTION(EBoundsError, LoadRecordSeries(list, -1, all));
}

QTEST_GUILESS_MAIN(tst_TraceExtraction)
#include "tst_TraceExtraction.moc"
