#include "LabelledLog.h"
#include "LogBuilder.h"
#include "LogGenerator.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>
#include <cmath>
#include <map>

namespace {
// A bipolar fish of the given sign (up: positive lobe first), or a spike when sign is 0.
QList<QPair<int, int>> Trace(int sign, int size)
{
    QList<QPair<int, int>> s;
    if (sign == 0) {
        for (int i = 0; i < 3; ++i)
            s.append({1, 90 + size % 30 - 10 * i});
        return s;
    }
    for (int i = 0; i < 40; ++i)
        s.append({1, int(std::lround(sign * (50 + size % 40) * std::sin(2 * M_PI * i / 39.0)))});
    return s;
}
} // namespace

class tst_SuggestCli : public QObject {
    Q_OBJECT
private slots:
    void suggestionsOfLabelledLog();
    void sameVerdictsSameBytes();
    void refusals_data();
    void refusals();
    void report();
    void countsSuggested_data();
    void countsSuggested();
    void queueLeastCertainFirst();
};

void tst_SuggestCli::suggestionsOfLabelledLog()
{
    TestFiles files;
    const TLabelled l = Labelled(files, 2000, 31, 8);
    const CliResult r = RunCli({QStringLiteral("suggest"), l.Log});
    QCOMPARE(r.Status, 0);
    QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    const QList<QList<QByteArray>> rows = Table(r.Out);
    QCOMPARE(rows.size(), 2001);
    QCOMPARE(rows[0].join(','), QByteArray("record,line,suggestion,confidence,counter,verdict"));
    int others = 0, agreed = 0, counterAgreed = 0;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QList<QByteArray> &row = rows[i];
        QCOMPARE(row.size(), 6);
        const int record = row[0].toInt();
        QCOMPARE(record, int(i));
        const QList<QByteArray> &truth = l.Truth.at(record);
        QCOMPARE(row[1], truth[0]);
        QCOMPARE(row[4], truth[3]);
        QVERIFY(row[2] == "up" || row[2] == "down" || row[2] == "not-fish");
        QCOMPARE(row[3].size(), 5);
        const double confidence = row[3].toDouble();
        QVERIFY(confidence >= 0.333 && confidence <= 1.0);
        QCOMPARE(row[5], record % 8 == 0 ? truth[1] : QByteArray());
        if (record % 8 != 0) {
            ++others;
            agreed += row[2] == truth[1];
            counterAgreed += row[4] == truth[1];
        }
    }
    // 250 verdicts: far better than the counter, which the generator makes wrong often.
    QVERIFY2(agreed >= others * 97 / 100, qPrintable(QStringLiteral("%1 of %2").arg(agreed).arg(others)));
    QVERIFY(counterAgreed < others * 85 / 100);
}

void tst_SuggestCli::sameVerdictsSameBytes()
{
    TestFiles files;
    const TLabelled l = Labelled(files, 600, 32, 5);
    const CliResult a = RunCli({QStringLiteral("suggest"), l.Log});
    const CliResult b = RunCli({QStringLiteral("suggest"), l.Log});
    QCOMPARE(a.Status, 0);
    QCOMPARE(a.Out, b.Out);
    const QString m1 = files.Path(QStringLiteral("m1.json")), m2 = files.Path(QStringLiteral("m2.json"));
    QCOMPARE(RunCli({QStringLiteral("train"), m1, l.Log}).Status, 0);
    QCOMPARE(RunCli({QStringLiteral("train"), m2, l.Log}).Status, 0);
    QVERIFY(ReadAll(m1).startsWith('{'));
    QCOMPARE(ReadAll(m1), ReadAll(m2));
    // The model learned by train is the one suggest learns from the same verdicts.
    const CliResult c = RunCli({QStringLiteral("suggest"), l.Log, QStringLiteral("--model"), m1});
    QCOMPARE(c.Status, 0);
    QCOMPARE(c.Out, a.Out);
    // Verdicts of two logs make one model.
    const TLabelled other = Labelled(files, 600, 33, 5);
    QCOMPARE(RunCli({QStringLiteral("train"), m2, l.Log, other.Log}).Status, 0);
    QVERIFY(ReadAll(m2) != ReadAll(m1));
    QVERIFY(ReadAll(m2).contains("\"varlune_verdicts\":\"240\""));
}

void tst_SuggestCli::refusals_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("kinds");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString few = QStringLiteral("varlune-cli: %1 verdicts of up, down or not-fish: a model needs at least 20\n");
    QTest::newRow("no review") << 0 << 3 << QStringList{QStringLiteral("suggest"), QStringLiteral("LOG")} << 1
                               << few.arg(0);
    QTest::newRow("19 verdicts") << 21 << 3 << QStringList{QStringLiteral("suggest"), QStringLiteral("LOG")} << 1
                                 << few.arg(19);
    QTest::newRow("report of 19") << 21 << 3
                                  << QStringList{QStringLiteral("suggest"), QStringLiteral("--report"),
                                                 QStringLiteral("LOG")}
                                  << 1 << few.arg(19);
    QTest::newRow("train on 19") << 21 << 3
                                 << QStringList{QStringLiteral("train"), QStringLiteral("OUT"), QStringLiteral("LOG")}
                                 << 1 << few.arg(19);
    QTest::newRow("one kind") << 4 << 1 << QStringList{QStringLiteral("counts"), QStringLiteral("LOG"), QStringLiteral("--suggested")}
                              << 1
                              << QStringLiteral("varlune-cli: all 45 verdicts are up: a model needs at least two "
                                                "kinds of verdict\n");
    QTest::newRow("no file") << 4 << 3 << QStringList{QStringLiteral("suggest")} << 2
                             << QStringLiteral("varlune-cli: suggest takes FILE [--model M] or --report FILE|--catalog "
                                               "DB [--station NAME]\nTry 'varlune-cli --help'.\n");
    QTest::newRow("bad confidence") << 4 << 3
                                    << QStringList{QStringLiteral("counts"), QStringLiteral("LOG"),
                                                   QStringLiteral("--suggested"), QStringLiteral("--min-confidence"),
                                                   QStringLiteral("1.5")}
                                    << 2
                                    << QStringLiteral("varlune-cli: --min-confidence takes a number from 0 to 1, not "
                                                      "'1.5'\nTry 'varlune-cli --help'.\n");
    QTest::newRow("missing model") << 4 << 3
                                   << QStringList{QStringLiteral("suggest"), QStringLiteral("LOG"),
                                                  QStringLiteral("--model"), QStringLiteral("OUT")}
                                   << 1 << QStringLiteral("varlune-cli: cannot read OUT: no such file\n");
}

void tst_SuggestCli::refusals()
{
    QFETCH(int, step);
    QFETCH(int, kinds);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    TestFiles files;
    const TLabelled l = Labelled(files, 400, 34, step, kinds);
    const QString out = files.Path(QStringLiteral("out.json"));
    args.replaceInStrings(QStringLiteral("LOG"), l.Log);
    args.replaceInStrings(QStringLiteral("OUT"), out);
    const CliResult r = RunCli(args);
    QCOMPARE(r.Status, status);
    QCOMPARE(QString::fromUtf8(r.Err), QString(message).replace(QStringLiteral("OUT"), out));
    QVERIFY(r.Out.isEmpty());
    QVERIFY(!QFile::exists(out));
}

void tst_SuggestCli::report()
{
    TestFiles files;
    const TLabelled l = Labelled(files, 1500, 35, 5);
    const CliResult r = RunCli({QStringLiteral("suggest"), QStringLiteral("--report"), l.Log});
    QCOMPARE(r.Status, 0);
    const QList<QByteArray> lines = r.Out.split('\n');
    QCOMPARE(lines.size(), 8);
    QVERIFY(lines[0].startsWith("verdicts: 300 (up "));
    QVERIFY2(lines[1].startsWith("agreement: 9") && lines[1].endsWith(" of 300, 5-fold cross-validation)"),
             lines[1].constData());
    QVERIFY(lines[2].startsWith("counter's own calls: "));
    QCOMPARE(lines[3], QByteArray("verdict,suggested up,suggested down,suggested not-fish"));
    int total = 0, diagonal = 0;
    std::map<QByteArray, int> byVerdict;
    for (const auto &[record, truth] : l.Truth)
        if (record % 5 == 0)
            ++byVerdict[truth[1]];
    static const char *const names[] = {"up", "down", "not-fish"};
    for (int v = 0; v < 3; ++v) {
        const QList<QByteArray> cells = lines[4 + v].split(',');
        QCOMPARE(cells[0], QByteArray(names[v]));
        int row = 0;
        for (int c = 1; c <= 3; ++c) {
            row += cells[c].toInt();
            diagonal += c == v + 1 ? cells[c].toInt() : 0;
        }
        QCOMPARE(row, byVerdict[names[v]]);
        total += row;
    }
    QCOMPARE(total, 300);
    QVERIFY(lines[1].contains(QByteArray(" (") + QByteArray::number(diagonal) + " of 300"));
}

void tst_SuggestCli::countsSuggested_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("channelOne");
    // Suggestions sure enough: record 31 (a fish going up that the counter reversed), 33 (a
    // fish going down that it missed) and 34 (an unsure verdict) follow the shape.
    QTest::newRow("default 0.9") << QStringList{QStringLiteral("--suggested")} << QByteArray("2003-02-01,1,12,11,1,11,0");
    QTest::newRow("0.5 by hour") << QStringList{QStringLiteral("--suggested"), QStringLiteral("--min-confidence"),
                                                QStringLiteral("0.5"), QStringLiteral("--by"), QStringLiteral("hour")}
                                 << QByteArray("2003-02-01 04:00,1,12,11,1,11,0");
    // None is sure enough: the counter's calls stand where no verdict was given.
    QTest::newRow("1") << QStringList{QStringLiteral("--suggested"), QStringLiteral("--min-confidence"),
                                      QStringLiteral("1")}
                       << QByteArray("2003-02-01,1,11,11,0,11,0");
    QTest::newRow("verified") << QStringList{QStringLiteral("--verified")} << QByteArray("2003-02-01,1,11,11,0,11,0");
}

// A log made by hand: ten fish up, ten spikes the counter calls events and ten fish down,
// each with its verdict; then a fish going up called down, a fish going down called an
// event, and a fish going up whose verdict is unsure.
void tst_SuggestCli::countsSuggested()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, channelOne);
    TestFiles files;
    LogBuilder b;
    QByteArray review = "record,line,verdict,note,species,reviewer,time\r\n";
    int record = 0, line = 1;
    auto add = [&](char direction, int sign, const QByteArray &verdict) {
        ++record;
        b.Start('1', record, direction).Data(Trace(sign, record * 7)).Finish('1');
        if (!verdict.isEmpty())
            review += ReviewRow(record, line, verdict);
        line += 3;
    };
    for (int i = 0; i < 10; ++i)
        add('U', 1, "up");
    for (int i = 0; i < 10; ++i)
        add('E', 0, "not-fish");
    for (int i = 0; i < 10; ++i)
        add('D', -1, "down");
    add('D', 1, QByteArray());
    add('E', -1, QByteArray());
    add('U', 1, "unsure");
    const QString log = files.Write(QStringLiteral("hand.lg2"), b.Text());
    files.Write(QStringLiteral("hand.lg2.review.csv"), review);
    const CliResult r = RunCli(QStringList{QStringLiteral("counts"), log} + options);
    QCOMPARE(r.Status, 0);
    QVERIFY2(r.Err.isEmpty(), r.Err.constData());
    const QList<QByteArray> lines = r.Out.split('\n');
    QCOMPARE(lines[0], QByteArray("period,channel,up,down,net,events,dummies"));
    QCOMPARE(lines[1], channelOne);
    QVERIFY(lines[2].endsWith(",2,0,0,0,0,0"));
}

// The queue least confident first: the same records as in file order, ordered by the
// confidence that suggest gives (ties in record order); the filters still choose.
void tst_SuggestCli::queueLeastCertainFirst()
{
    TestFiles files;
    const TLabelled l = Labelled(files, 800, 36, 10);
    const QList<QList<QByteArray>> suggested = Table(RunCli({QStringLiteral("suggest"), l.Log}).Out);
    QCOMPARE(suggested.size(), 801);
    for (const bool unreviewed : {false, true}) {
        QStringList args{QStringLiteral("queue"), l.Log, QStringLiteral("--order"), QStringLiteral("uncertain")};
        if (unreviewed)
            args << QStringLiteral("--unreviewed");
        const CliResult r = RunCli(args);
        QCOMPARE(r.Status, 0);
        const QList<QByteArray> order = r.Out.trimmed().split('\n');
        QCOMPARE(order.size(), unreviewed ? 720 : 800);
        QSet<int> seen;
        double last = -1;
        int lastRecord = 0;
        for (const QByteArray &n : order) {
            const int rec = n.toInt();
            QVERIFY(!seen.contains(rec));
            seen.insert(rec);
            QVERIFY(!unreviewed || rec % 10 != 0);
            const double c = suggested[rec][3].toDouble();
            QVERIFY(c > last || (c == last && rec > lastRecord) || std::fabs(c - last) < 0.0006);
            last = c;
            lastRecord = rec;
        }
        QVERIFY(suggested[order.first().toInt()][3].toDouble() < suggested[order.last().toInt()][3].toDouble());
    }
    const CliResult plain = RunCli({QStringLiteral("queue"), l.Log, QStringLiteral("--order"), QStringLiteral("file")});
    QCOMPARE(plain.Out, RunCli({QStringLiteral("queue"), l.Log}).Out);
    QCOMPARE(RunCli({QStringLiteral("queue"), l.Log, QStringLiteral("--order"), QStringLiteral("size")}).Status, 2);
}

QTEST_GUILESS_MAIN(tst_SuggestCli)
#include "tst_SuggestCli.moc"
