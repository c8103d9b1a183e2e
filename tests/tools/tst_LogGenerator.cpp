#include "LogGenerator.h"
#include "TestSupport.h"
#include "eventlog/EventList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

Q_DECLARE_METATYPE(TLogGenOptions)

namespace {
TLogGenOptions Options(std::uint64_t seed, std::int64_t events, int maxTrace, std::int64_t bytes = 0,
                       bool labelled = false)
{
    TLogGenOptions o;
    o.Labelled = labelled;
    o.Seed = seed;
    o.TargetEvents = events;
    o.TargetBytes = bytes;
    o.MaxTrace = maxTrace;
    return o;
}

} // namespace

class tst_LogGenerator : public QObject {
    Q_OBJECT
private slots:
    void loadAgrees_data();
    void loadAgrees();
    void fileIsWellFormed();
    void sameSeedSameBytes();
    void sizeTarget();
    void sampleLog();
    void labelledTruth();
};

void tst_LogGenerator::loadAgrees_data()
{
    QTest::addColumn<TLogGenOptions>("options");
    QTest::newRow("short traces") << Options(1, 2000, 40);
    QTest::newRow("long traces") << Options(7, 400, 6000);
    QTest::newRow("one-sample traces") << Options(11, 300, 1);
    QTest::newRow("size target") << Options(3, 0, 5000, 3 << 20);
    QTest::newRow("labelled") << Options(5, 1500, 5000, 0, true);
}

// What the event list reads back is what the generator says it wrote: events, kinds,
// line numbers, offsets, continuation links, and the samples of each segment.
void tst_LogGenerator::loadAgrees()
{
    QFETCH(TLogGenOptions, options);
    TestFiles files;
    const QString path = files.Path(QStringLiteral("gen.lg2"));
    const TLogGenSummary s = GenerateLogFile(options, path.toStdString());
    QCOMPARE(qint64(s.EventList.size()), s.Events);
    QCOMPARE(QFileInfo(path).size(), s.Bytes);

    ScriptedResponder boxes; // any box fails the test
    TEventList list;
    list.LoadFromFile(path);
    QCOMPARE(list.Count(), int(s.Events));
    QCOMPARE(list.KindCount(TEventKind::Fish), int(s.KindCount[0]));
    QCOMPARE(list.KindCount(TEventKind::Event), int(s.KindCount[1]));
    QCOMPARE(list.KindCount(TEventKind::Dummy), int(s.KindCount[2]));

    std::int64_t continued = 0, chains = 0;
    std::vector<bool> isContinuation(size_t(list.Count()), false);
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent *e = list.Event(i);
        const TLogGenEvent &g = s.EventList[size_t(i)];
        QCOMPARE(e->Index(), i);
        QCOMPARE(e->Channel(), g.Channel);
        QCOMPARE(e->Direction(), g.Direction);
        QCOMPARE(int(e->Kind()), g.Kind);
        QCOMPARE(qint64(e->LineNo()), g.LineNo);
        QCOMPARE(e->FilePos(), g.FilePos);
        QCOMPARE(e->Finished(), g.Next < 0);
        const int next = list.NextEventOnChannel(i);
        QCOMPARE(qint64(next), g.Next);
        if (next >= 0) {
            ++continued;
            if (!isContinuation[size_t(i)])
                ++chains;
            isContinuation[size_t(next)] = true;
        }
    }
    QCOMPARE(continued, s.ContinuedEvents);
    QCOMPARE(chains, s.Chains);

    // Each segment's samples, read from the event's offset up to the next start or
    // finish record of its channel.
    TDataFile *df = list.DataFile();
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent *e = list.Event(i);
        const char digit = char('0' + e->Channel());
        df->SetFilePos(e->FilePos());
        std::int64_t n = 0, sum = 0;
        for (;;) {
            std::string_view line;
            if (!df->NextLine(line))
                break;
            if (line[0] == 'F' && line[2] == digit)
                break;
            if (line[0] == 'S' && line.size() >= 25 && line[24] == digit)
                break;
            if (line[0] != 'D')
                continue;
            for (int k = 1; 2 * size_t(k) + 1 <= line.size(); ++k) {
                const TDataPair p = TDataFile::GetDataPair(line, k);
                if (p.Channel == e->Channel()) {
                    ++n;
                    sum += p.Value;
                }
            }
        }
        QCOMPARE(n, s.EventList[size_t(i)].Samples);
        QCOMPARE(sum, s.EventList[size_t(i)].ValueSum);
    }
    QVERIFY(boxes.Boxes().isEmpty());
}

// Every line ends in CR LF, holds at most 255 characters and starts with a record letter
// and a space; and the log has the features the benchmark and the fuzz seeds rely on.
void tst_LogGenerator::fileIsWellFormed()
{
    TestFiles files;
    const QString path = files.Path(QStringLiteral("gen.lg2"));
    const TLogGenSummary s = GenerateLogFile(Options(5, 5000, 2000), path.toStdString());
    const QByteArray bytes = ReadAll(path);
    QCOMPARE(qint64(bytes.size()), s.Bytes);
    QVERIFY(bytes.endsWith("\r\n"));

    qint64 lines = 0, odd = 0, full = 0, starts = 0, finishes = 0;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype cr = bytes.indexOf('\r', from);
        QVERIFY(cr > from);
        QCOMPARE(bytes.at(cr + 1), '\n');
        const QByteArray line = bytes.mid(from, cr - from);
        QVERIFY2(!line.contains('\n') && !line.contains('\0'), line.constData());
        QVERIFY(line.size() <= 255);
        QVERIFY(line.size() >= 3);
        QVERIFY(QByteArray("SDF").contains(line[0]));
        QCOMPARE(line[1], ' ');
        if (line[0] == 'D') {
            odd += line.size() % 2;
            full += line.size() == 255;
        } else if (line[0] == 'S') {
            ++starts;
            QVERIFY(line.size() == 31 || line.size() == 32);
            QCOMPARE(line.at(19), ' ');
            QCOMPARE(line.at(23), ' ');
        } else {
            ++finishes;
        }
        ++lines;
        from = cr + 2;
    }
    QCOMPARE(lines, s.Lines);
    QCOMPARE(starts, s.StartLines);
    QCOMPARE(finishes, s.FinishLines);
    QCOMPARE(odd, s.OddDataLines);
    QCOMPARE(full, s.FullDataLines);
    QCOMPARE(s.MaxLineLength, 255);

    QVERIFY(s.OddDataLines > 0);
    QVERIFY(s.FreeBitSamples > 0);
    QVERIFY(s.Chains > 0);
    QVERIFY(s.LongestChain >= 3);
    QCOMPARE(s.MaxConcurrent, 4);
    QVERIFY(s.OverlappedEvents > s.Events / 20);
    QVERIFY(s.FishUp > 0 && s.FishDown > 0 && s.KindCount[1] > 0 && s.KindCount[2] > 0);
    for (const std::int64_t n : s.ChannelEvents)
        QVERIFY(n > 0);
    QVERIFY(s.LongestSegment > 1000);
    QVERIFY(s.SpanDays > 30);
    QVERIFY(s.FirstStart < s.LastStart || s.FirstStart.substr(3) != s.LastStart.substr(3));
}

void tst_LogGenerator::sameSeedSameBytes()
{
    TestFiles files;
    const QString a = files.Path(QStringLiteral("a.lg2")), b = files.Path(QStringLiteral("b.lg2")),
                  c = files.Path(QStringLiteral("c.lg2"));
    GenerateLogFile(Options(42, 500, 3000), a.toStdString());
    GenerateLogFile(Options(42, 500, 3000), b.toStdString());
    GenerateLogFile(Options(43, 500, 3000), c.toStdString());
    QCOMPARE(ReadAll(a), ReadAll(b));
    QVERIFY(ReadAll(a) != ReadAll(c));
}

void tst_LogGenerator::sizeTarget()
{
    TestFiles files;
    const QString path = files.Path(QStringLiteral("gen.lg2"));
    TLogGenOptions o = Options(9, 2000, 5000, 2 << 20);
    o.RecordEvents = false;
    const TLogGenSummary s = GenerateLogFile(o, path.toStdString());
    // Both targets given: the trace lengths are picked so that both come out near.
    QCOMPARE(s.Events, 2000);
    QVERIFY2(s.Bytes > (2 << 20) * 8 / 10 && s.Bytes < (2 << 20) * 12 / 10, std::to_string(s.Bytes).c_str());
    QVERIFY(s.EventList.empty());
    QVERIFY(s.ContinuedEvents > 0);
}

// The committed sample shows every kind of record on every channel.
void tst_LogGenerator::sampleLog()
{
    // Lexically: tests/data need not exist.
    const QString path = QDir::cleanPath(QStringLiteral(VARLUNE_TEST_DATA "/../../samples/sample.lg2"));
    QVERIFY(QFile::exists(path));
    ScriptedResponder boxes;
    TEventList list;
    list.LoadFromFile(path);
    QVERIFY(list.Count() >= 200);
    QVERIFY(list.KindCount(TEventKind::Fish) > 0);
    QVERIFY(list.KindCount(TEventKind::Event) > 0);
    QVERIFY(list.KindCount(TEventKind::Dummy) > 0);
    bool up = false, down = false, continued = false, channel[5] = {};
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent *e = list.Event(i);
        up |= e->Kind() == TEventKind::Fish && e->Direction() == 'U';
        down |= e->Kind() == TEventKind::Fish && e->Direction() == 'D';
        continued |= list.NextEventOnChannel(i) >= 0;
        channel[e->Channel()] = true;
    }
    QVERIFY(up && down && continued);
    QVERIFY(channel[1] && channel[2] && channel[3] && channel[4]);
}


// A labelled log: every kind of passage, a counter that is wrong in each known way, and
// a truth file whose rows are the log's records.
void tst_LogGenerator::labelledTruth()
{
    TestFiles files;
    const QString path = files.Path(QStringLiteral("lab.lg2"));
    const QString truthPath = files.Path(QStringLiteral("lab.truth.csv"));
    const TLogGenSummary s = GenerateLogFile(Options(9, 3000, 5000, 0, true), path.toStdString());
    WriteTruthFile(s, truthPath.toStdString());
    QCOMPARE(s.Chains, 0);
    QCOMPARE(s.KindCount[2], 0);

    TEventList list;
    list.LoadFromFile(path);
    QFile f(truthPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readLine(), QByteArray("record,line,truth,shape,counter\n"));
    int shapes[5] = {}, reversed = 0, missed = 0, noiseAsFish[5] = {};
    for (int i = 0; i < list.Count(); ++i) {
        const QList<QByteArray> row = f.readLine().trimmed().split(',');
        QCOMPARE(row.size(), 5);
        const TEvent *e = list.Event(i);
        const TLogGenEvent &g = s.EventList[size_t(i)];
        QCOMPARE(row[0].toInt(), i + 1);
        QCOMPARE(row[1].toLongLong(), qint64(e->LineNo()));
        const QByteArray counter = e->Kind() != TEventKind::Fish ? "not-fish" : e->Direction() == 'U' ? "up" : "down";
        QCOMPARE(row[4], counter);
        ++shapes[int(g.Shape)];
        const bool fish = row[2] != "not-fish";
        QCOMPARE(fish, row[3] == "fish");
        if (fish && counter != "not-fish" && counter != row[2])
            ++reversed;
        if (fish && counter == "not-fish")
            ++missed;
        if (!fish && counter != "not-fish")
            ++noiseAsFish[int(g.Shape)];
    }
    QVERIFY(f.readLine().isEmpty());
    for (int k = 0; k < 5; ++k)
        QVERIFY2(shapes[k] > 50, qPrintable(QString::number(k)));
    QVERIFY(reversed > 20);
    QVERIFY(missed > 10);
    for (int k = int(TLogGenShape::Spike); k <= int(TLogGenShape::Eel); ++k)
        QVERIFY(noiseAsFish[k] > 20);

    // The same options, the same truth.
    const QString again = files.Path(QStringLiteral("again.truth.csv"));
    WriteTruthFile(GenerateLogFile(Options(9, 3000, 5000, 0, true), files.Path(QStringLiteral("b.lg2")).toStdString()),
                   again.toStdString());
    QCOMPARE(ReadAll(again), ReadAll(truthPath));
}

QTEST_GUILESS_MAIN(tst_LogGenerator)
#include "tst_LogGenerator.moc"
