#include "LogBuilder.h"
#include "LogGenerator.h"
#include "TestSupport.h"
#include "eventlog/EventList.h"
#include "eventlog/EventStream.h"
#include "eventlog/TraceFeatures.h"
#include "eventlog/TraceReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {
// The features of values, worked out the plain way.
TTraceFeatures Expected(const QList<int> &values)
{
    TTraceFeatures f;
    f.Samples = int(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const int v = values[i];
        if (i == 0 || v > f.Max)
            f.Max = v;
        if (i == 0 || v < f.Min)
            f.Min = v;
        if (i == 0 || std::abs(v) > f.PeakAbs) {
            f.PeakAbs = std::abs(v);
            f.PeakPos = i + 1;
        }
    }
    return f;
}

// What FillSeries passes for event i, with its failure, read the way the graph reads it.
TTraceFeatures ByFill(TEventList &list, int i, qint64 lineNoAfterLoad)
{
    TTraceFeatures f;
    list.DataFile()->SetLineNo(lineNoAfterLoad);
    try {
        TTraceReader(list).FillSeries(list.Event(i)->Channel(), list.Event(i), [&f](int v) { f.Add(v); });
    } catch (const Exception &e) {
        f.Failed = true;
        f.Failure = e.Message();
    }
    return f;
}

// The features of every event as the streaming pass hands them on, checked to come once
// each in record order.
std::vector<TTraceFeatures> Streamed(const QString &path, bool readPast = false)
{
    std::vector<TTraceFeatures> out;
    TEventStream stream;
    stream.SetFeatures(true);
    stream.SetReadPastBadLines(readPast);
    bool inOrder = true;
    stream.OnEvent = [&](const TStreamedEvent &s) {
        inOrder = inOrder && s.Event.Index() == int(out.size()) && s.Features;
        out.push_back(s.Features ? *s.Features : TTraceFeatures());
    };
    QString failure;
    stream.Run(path, failure);
    if (!inOrder || stream.List().FirstHeld() != stream.List().Count())
        out.clear(); // the caller's size check fails
    return out;
}

void Compare(const TTraceFeatures &got, const TTraceFeatures &want, int record)
{
    const QByteArray where = "record " + QByteArray::number(record);
    QVERIFY2(got.Failed == want.Failed, where + ": " + want.Failure.toUtf8() + " / " + got.Failure.toUtf8());
    if (want.Failed)
        return;
    QVERIFY2(got.Samples == want.Samples, where);
    if (want.Samples == 0)
        return;
    QVERIFY2(got.Max == want.Max && got.Min == want.Min, where);
    QVERIFY2(got.PeakAbs == want.PeakAbs && got.PeakPos == want.PeakPos, where);
}
} // namespace

class tst_TraceFeatures : public QObject {
    Q_OBJECT
private slots:
    void chainOfThreeSegments();
    void recordWithoutSamples();
    void longerThanTheSeries();
    void peakTakesFirstOccurrence();
    void agreesWithFillSeries_data();
    void agreesWithFillSeries();
    void dataLineLayouts_data();
    void dataLineLayouts();
    void failuresAreTheGraphsOwn();
    void fileShorterThanLoaded_data();
    void fileShorterThanLoaded();
    void generatedLogAgrees();
    void missingFile();

private:
    TEventList *Load(const QByteArray &text, bool readPast = false);
    TestFiles FFiles;
    std::unique_ptr<TEventList> FList;
};

TEventList *tst_TraceFeatures::Load(const QByteArray &text, bool readPast)
{
    ScriptedResponder boxes;
    boxes.AllowAny(); // skipped start records report themselves
    FList = std::make_unique<TEventList>();
    FList->SetReadPastBadLines(readPast);
    const QString path = FFiles.Write(QStringLiteral("log%1.lg2").arg(QString::number(quintptr(&text))), text);
    try {
        FList->LoadFromFile(path);
    } catch (const Exception &) {
    }
    return FList.get();
}

void tst_TraceFeatures::chainOfThreeSegments()
{
    // Channel 3 starts three times before its finish: one trace of three segments, with a
    // channel 1 event and its samples interleaved. The largest absolute value lies in the
    // third segment, so its position must count the first two.
    QList<int> a{5, -7, 3}, b{12, 0}, c{-1, 100, -100, 9};
    LogBuilder log;
    log.Start('3').Data({{3, a[0]}, {1, 127}, {3, a[1]}}).Start('1', 1).Data({{3, a[2]}, {1, -128}});
    log.Start('3', 2).Data({{3, b[0]}, {3, b[1]}}).Finish('1');
    log.Start('3', 3).Data({{1, 50}, {3, c[0]}, {3, c[1]}}).Data({{3, c[2]}, {3, c[3]}}).Finish('3');
    TEventList *list = Load(log.Text());
    QCOMPARE(list->Count(), 4);
    const std::vector<TTraceFeatures> f = TTraceFeatureScan::ForList(*list);
    QCOMPARE(f.size(), size_t(4));

    Compare(f[0], Expected(a + b + c), 1);
    QCOMPARE(f[0].Samples, 9);
    QCOMPARE(f[0].PeakAbs, 100);
    QCOMPARE(f[0].PeakPos, qint64(7));
    QCOMPARE(f[0].PeakToPeak(), 200);
    Compare(f[2], Expected(b + c), 3);
    Compare(f[3], Expected(c), 4);
    // Channel 1: its own samples only, ended by its finish record.
    Compare(f[1], Expected({-128}), 2);
    QCOMPARE(f[1].PeakAbs, 128);
    QCOMPARE(f[1].PeakPos, qint64(1));
}

void tst_TraceFeatures::recordWithoutSamples()
{
    LogBuilder log;
    log.Start('2').Data({{1, 4}, {3, 9}}).Finish('2').Start('1', 1).Finish('1');
    TEventList *list = Load(log.Text());
    const std::vector<TTraceFeatures> f = TTraceFeatureScan::ForList(*list);
    QCOMPARE(f.size(), size_t(2));
    QVERIFY(!f[0].Failed);
    QCOMPARE(f[0].Samples, 0);
    QVERIFY(!f[1].Failed);
    QCOMPARE(f[1].Samples, 0);
}

void tst_TraceFeatures::longerThanTheSeries()
{
    QList<int> first, second;
    LogBuilder log;
    log.Start('4').Samples(4, 6000, &first).Start('4', 30).Samples(4, 4500, &second).Finish('4');
    TEventList *list = Load(log.Text());
    const std::vector<TTraceFeatures> f = TTraceFeatureScan::ForList(*list);
    QCOMPARE(f[0].Samples, 10500); // not cut at the series' 8000
    Compare(f[0], Expected(first + second), 1);
    Compare(f[1], Expected(second), 2);
}

void tst_TraceFeatures::peakTakesFirstOccurrence()
{
    LogBuilder log;
    log.Start('1').Data({{1, 3}, {1, -90}, {1, 90}, {1, -90}}).Start('1', 1).Data({{1, 90}}).Finish('1');
    const std::vector<TTraceFeatures> f = TTraceFeatureScan::ForList(*Load(log.Text()));
    QCOMPARE(f[0].PeakAbs, 90);
    QCOMPARE(f[0].PeakPos, qint64(2));
    QCOMPARE(f[1].PeakPos, qint64(1));
}

void tst_TraceFeatures::agreesWithFillSeries_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("readPast"); // loaded reading past bad lines
    LogBuilder skipped;                 // a start record the load skips (a bad date) ends the trace
    skipped.Start('1').Samples(1, 30).Line("S 31/02/03 04:05:06 001 1 U 002").Samples(1, 20).Finish('1');
    QTest::newRow("skipped start") << skipped.Text() << false;
    LogBuilder badChannel; // column 25 not a digit stops every trace passing it
    badChannel.Start('1').Samples(1, 10).Start('2', 1).Samples(2, 5).Line("S 01/02/03 04:05:09 001 x U 002");
    badChannel.Samples(1, 5).Finish('1').Start('2', 9).Samples(2, 3).Finish('2');
    QTest::newRow("start with a letter for its channel") << badChannel.Text() << false;
    LogBuilder shortStart; // no column 25 at all
    shortStart.Start('3').Samples(3, 10).Line("S 01/02/03 04:05:09").Samples(3, 4).Finish('3');
    QTest::newRow("short start record") << shortStart.Text() << false;
    LogBuilder fSeven; // the load stops at F 7; the traces open there read on past it
    fSeven.Start('1').Samples(1, 10).Start('2', 1).Finish('2').Line("F 7").Samples(1, 7).Start('1', 5).Samples(1, 3);
    fSeven.Finish('1');
    QTest::newRow("F 7") << fSeven.Text() << false;
    LogBuilder badLine; // a line with a bad first column ends every open trace in a failure
    badLine.Start('1').Samples(1, 10).Start('2', 1).Samples(2, 10).Finish('2').Line("X oops").Samples(1, 3);
    QTest::newRow("bad line") << badLine.Text() << false;
    LogBuilder noEnd; // the end of the file ends every trace
    noEnd.Start('1').Samples(1, 4).Start('1', 1).Samples(1, 4).Start('2', 2).Samples(2, 9);
    QTest::newRow("no finish records") << noEnd.Text() << false;
    LogBuilder otherFinish; // finish records of other channels do not stop a trace
    otherFinish.Start('4').Samples(4, 7).Finish('1').Finish('2').Samples(4, 2).Start('3', 1).Finish('3').Finish('4');
    QTest::newRow("finishes of other channels") << otherFinish.Text() << false;
    LogBuilder finishedThenStarted; // once finished, a later start opens a trace of its own
    finishedThenStarted.Start('2').Samples(2, 5).Finish('2').Samples(2, 6).Start('2', 3).Samples(2, 2).Finish('2');
    QTest::newRow("samples between traces") << finishedThenStarted.Text() << false;
    QTest::newRow("odd data line") << CrLf({"S 01/02/03 04:05:06 001 4 U 002", "D A3Z5y", "F 4"}) << false;
    QTest::newRow("bad line read past") << badLine.Text() << true;
    QTest::newRow("F 7 read past") << fSeven.Text() << true;
    LogBuilder overlong; // too long to be a record: passed over by the load and the traces alike
    overlong.Start('1').Samples(1, 10).Line("D " + QByteArray(300, 'A')).Samples(1, 5).Finish('1');
    QTest::newRow("overlong line") << overlong.Text() << false;
    QTest::newRow("overlong line read past") << overlong.Text() << true;
}

void tst_TraceFeatures::agreesWithFillSeries()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, readPast);
    TEventList *list = Load(log, readPast);
    QVERIFY(list->Count() > 0);
    const qint64 lineNo = list->DataFile()->LineNo();
    const std::vector<TTraceFeatures> scanned = TTraceFeatureScan::Scan(
        list->Filename(), TTraceFeatureScan::Snapshot(*list), nullptr, {}, true, list->LoadedSize(), readPast);
    const std::vector<TTraceFeatures> forList = TTraceFeatureScan::ForList(*list);
    QCOMPARE(int(scanned.size()), list->Count());
    // The same worked out in the streaming pass, which also reads on past a failed load.
    std::vector<TTraceFeatures> collected;
    {
        ScriptedResponder boxes;
        boxes.AllowAny();
        collected = Streamed(list->Filename(), readPast);
    }
    QCOMPARE(int(collected.size()), list->Count());
    for (int i = 0; i < list->Count(); ++i) {
        const TTraceFeatures want = ByFill(*list, i, lineNo);
        Compare(scanned[size_t(i)], want, i + 1); // the one pass alone
        Compare(forList[size_t(i)], want, i + 1);
        QCOMPARE(forList[size_t(i)].Failure, want.Failure);
        Compare(collected[size_t(i)], want, i + 1);
        QCOMPARE(collected[size_t(i)].Failure, want.Failure);
    }
}

void tst_TraceFeatures::dataLineLayouts_data()
{
    QTest::addColumn<QByteArray>("channels"); // the channels taking turns on each line
    QTest::addColumn<int>("run");             // samples of one channel before the next takes over
    QTest::addColumn<bool>("freeBits");       // the bits the value does not use set
    QTest::newRow("one channel") << QByteArray("3") << 1 << false;
    QTest::newRow("two alternating") << QByteArray("12") << 1 << false;
    QTest::newRow("two in runs of 5") << QByteArray("42") << 5 << false;
    QTest::newRow("four alternating") << QByteArray("1234") << 1 << false;
    QTest::newRow("four in runs of 9") << QByteArray("4321") << 9 << false;
    QTest::newRow("one channel, free bits set") << QByteArray("1") << 1 << true;
    QTest::newRow("three in runs of 3, free bits set") << QByteArray("132") << 3 << true;
}

// Data lines of every length, their samples laid out over the channels in turns, the
// magnitudes rising so that new peaks fall on every position of a line.
void tst_TraceFeatures::dataLineLayouts()
{
    QFETCH(QByteArray, channels);
    QFETCH(int, run);
    QFETCH(bool, freeBits);
    QRandomGenerator random(7);
    QByteArray text;
    QList<QList<int>> want;       // per event, in the order of the start records
    constexpr int kMaxData = 253; // "D " and 253 characters: the longest line
    int length = 1;
    int phase = 0;
    for (int block = 0; length <= kMaxData; ++block) {
        int first[4] = {-1, -1, -1, -1};
        for (const char ch : channels) {
            first[ch - '1'] = int(want.size());
            want.append(QList<int>());
            text += "S 01/02/03 04:05:" + QByteArray::number(block % 60).rightJustified(2, '0') + " 001 " + ch
                    + " U 002\r\n";
        }
        for (int line = 0; line < 12 && length <= kMaxData; ++line, ++length) {
            QByteArray d("D ");
            for (int i = 0; i < length; i += 2, ++phase) {
                const int c = channels[phase / run % channels.size()] - '1';
                QList<int> &values = want[first[c]];
                const int amp = std::min(128, 2 + int(values.size()) / 4);
                int v = int(random.bounded(2 * amp + 1)) - amp;
                v = std::clamp(v, -128, 127);
                d += char((freeBits ? 0xC0 : 0x40) | (c << 4) | ((v >> 4) & 0x0F));
                if (i + 1 < length)
                    d += char((freeBits ? 0xF0 : 0x30) | (v & 0x0F));
                else
                    v = static_cast<signed char>((v >> 4 & 0x0F) << 4); // a lone high nibble
                values.append(v);
            }
            text += d + "\r\n";
        }
        for (const char ch : channels)
            text += QByteArray("F ") + ch + "\r\n";
    }
    TEventList *list = Load(text);
    QCOMPARE(list->Count(), int(want.size()));
    const qint64 lineNo = list->DataFile()->LineNo();
    const std::vector<TTraceFeatures> scanned = TTraceFeatureScan::Scan(
        list->Filename(), TTraceFeatureScan::Snapshot(*list), nullptr, {}, true, list->LoadedSize(), false);
    const std::vector<TTraceFeatures> collected = Streamed(list->Filename());
    QCOMPARE(int(scanned.size()), list->Count());
    QCOMPARE(int(collected.size()), list->Count());
    for (int i = 0; i < list->Count(); ++i) {
        const TTraceFeatures expected = Expected(want[i]);
        Compare(ByFill(*list, i, lineNo), expected, i + 1); // the file says what the test meant
        Compare(scanned[size_t(i)], expected, i + 1);
        Compare(collected[size_t(i)], expected, i + 1);
    }
}

void tst_TraceFeatures::failuresAreTheGraphsOwn()
{
    LogBuilder log;
    log.Start('1').Samples(1, 10).Start('2', 1).Samples(2, 10).Finish('2').Line("X oops").Samples(1, 3);
    TEventList *list = Load(log.Text());
    QCOMPARE(list->Count(), 2);
    const std::vector<TTraceFeatures> f = TTraceFeatureScan::ForList(*list);
    QVERIFY(f[0].Failed);
    QVERIFY(!f[1].Failed);
    QCOMPARE(f[1].Samples, 10);
    // The graph's read counts its line numbers on from the load, and so does this one:
    // the load read 6 lines, the trace read 5 more.
    QCOMPARE(f[0].Failure, QStringLiteral("Invalid file format: X found in col 1 in line 11"));
    // The data file is left as the load left it.
    QCOMPARE(list->DataFile()->LineNo(), 6);
}

void tst_TraceFeatures::fileShorterThanLoaded_data()
{
    QTest::addColumn<int>("cut"); // bytes cut off the end after the load
    QTest::newRow("last finish record") << 5;
    QTest::newRow("into the last trace") << 300;
    QTest::newRow("before the last start") << 450;
}

void tst_TraceFeatures::fileShorterThanLoaded()
{
    QFETCH(int, cut);
    LogBuilder log;
    log.Start('1').Samples(1, 150).Finish('1').Start('2', 1).Samples(2, 120).Start('1', 2).Samples(1, 100).Finish('1');
    log.Finish('2');
    TEventList *list = Load(log.Text());
    QCOMPARE(list->Count(), 3);
    QFile f(list->Filename());
    QVERIFY(f.resize(f.size() - cut));
    const qint64 lineNo = list->DataFile()->LineNo();
    const std::vector<TTraceFeatures> scanned = TTraceFeatureScan::Scan(
        list->Filename(), TTraceFeatureScan::Snapshot(*list), nullptr, {}, true, list->LoadedSize());
    const std::vector<TTraceFeatures> forList = TTraceFeatureScan::ForList(*list);
    bool anyFailed = false;
    for (int i = 0; i < list->Count(); ++i) {
        const TTraceFeatures want = ByFill(*list, i, lineNo);
        Compare(scanned[size_t(i)], want, i + 1);
        Compare(forList[size_t(i)], want, i + 1);
        anyFailed = anyFailed || want.Failed;
    }
    QVERIFY(anyFailed);
    QVERIFY(!forList[0].Failed); // record 1 ended at its finish record, long before the cut
}

void tst_TraceFeatures::generatedLogAgrees()
{
    TLogGenOptions o;
    o.Seed = 77;
    o.TargetEvents = 400;
    o.MaxTrace = 9000;
    o.SpanDays = 3;
    const QString path = FFiles.Path(QStringLiteral("gen.lg2"));
    const TLogGenSummary summary = GenerateLogFile(o, path.toStdString());
    QVERIFY(summary.Chains > 0);
    const std::vector<TTraceFeatures> collected = Streamed(path);
    TEventList list;
    list.LoadFromFile(path);
    QCOMPARE(list.Count(), 400);
    QCOMPARE(int(collected.size()), 400);
    const qint64 lineNo = list.DataFile()->LineNo();
    const std::vector<TTraceFeatures> f = TTraceFeatureScan::ForList(list);
    bool beyondSeries = false;
    for (int i = 0; i < list.Count(); ++i) {
        const TTraceFeatures want = ByFill(list, i, lineNo);
        Compare(f[size_t(i)], want, i + 1);
        Compare(collected[size_t(i)], want, i + 1);
        beyondSeries = beyondSeries || f[size_t(i)].Samples > 8000;
    }
    QVERIFY(beyondSeries);
}

void tst_TraceFeatures::missingFile()
{
    const std::vector<TFeatureEvent> events{{10, 1, 1, -1}};
    const std::vector<TTraceFeatures> f = TTraceFeatureScan::Scan(FFiles.Path(QStringLiteral("gone.lg2")), events);
    QCOMPARE(f.size(), size_t(1));
    QVERIFY(f[0].Failed);
    QVERIFY(f[0].Failure.contains(QStringLiteral("not found")));
}

QTEST_GUILESS_MAIN(tst_TraceFeatures)
#include "tst_TraceFeatures.moc"
