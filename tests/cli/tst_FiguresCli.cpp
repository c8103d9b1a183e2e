#include "TestSupport.h"

#include <QDate>
#include <QProcess>
#include <QTest>
#include <map>
#include <vector>

namespace {
// sizes as a reader of features would work it out: from features' own columns, with
// nothing of the program's size classes.
QByteArray SizesModel(const QByteArray &features, const std::vector<int> &bounds, bool season, bool peak)
{
    auto className = [&](size_t k) {
        if (k == bounds.size())
            return QByteArray::number(bounds.back()) + '+';
        return QByteArray::number(k == 0 ? 0 : bounds[k - 1]) + '-' + QByteArray::number(bounds[k] - 1);
    };
    std::map<std::tuple<QDate, int, size_t>, std::pair<int, int>> cells;
    QDate first, last;
    const QList<QByteArray> lines = features.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split(',');
        if (f.size() != 16)
            continue;
        const QDate day = QDate::fromString(QString::fromLatin1(f[1].left(10)), Qt::ISODate);
        if (!first.isValid() || day < first)
            first = day;
        if (!last.isValid() || day > last)
            last = day;
        const QByteArray &size = peak ? f[11] : f[14];
        if (f[4] != "Fish" || size.isEmpty())
            continue;
        size_t k = 0;
        while (k < bounds.size() && size.toInt() >= bounds[k])
            ++k;
        auto &c = cells[{season ? QDate() : day, f[2].toInt(), k}];
        (f[3] == "Down" ? c.second : c.first)++;
    }
    QByteArray out("period,channel,class,up,down,net\n");
    if (!first.isValid())
        return out;
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        for (int ch = 1; ch <= 4; ++ch)
            for (size_t k = 0; k <= bounds.size(); ++k) {
                const auto c = cells[{season ? QDate() : d, ch, k}];
                out += (season ? QByteArray("season") : d.toString(Qt::ISODate).toLatin1()) + ',' +
                       QByteArray::number(ch) + ',' + className(k) + ',' + QByteArray::number(c.first) + ',' +
                       QByteArray::number(c.second) + ',' + QByteArray::number(c.first - c.second) + '\n';
            }
        if (season)
            break;
    }
    return out;
}
} // namespace

// The figures verbs against what their rows mean.
class tst_FiguresCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sizesMatchAModel_data();
    void sizesMatchAModel();
    void sizesBoundsFromTheReviewSettings();
    void sizesVerified();

private:
    TestFiles FFiles;
    QString FLog;
};

void tst_FiguresCli::initTestCase()
{
    FLog = FFiles.Path(QStringLiteral("season.lg2"));
    QProcess gen;
    gen.start(QStringLiteral(VARLUNE_GENLOG), {QStringLiteral("--events"), QStringLiteral("4000"),
                                               QStringLiteral("--span-days"), QStringLiteral("5"),
                                               QStringLiteral("--seed"), QStringLiteral("7"),
                                               QStringLiteral("--out"), FLog});
    QVERIFY(gen.waitForFinished(60000));
    QCOMPARE(gen.exitCode(), 0);
}

void tst_FiguresCli::sizesMatchAModel_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("bounds");
    QTest::addColumn<bool>("season");
    QTest::addColumn<bool>("peak");
    QTest::newRow("defaults") << QStringList{} << QList<int>{40, 70, 100} << false << false;
    QTest::newRow("own bounds by season") << QStringList{"--bounds", "10,30,60", "--by", "season"}
                                          << QList<int>{10, 30, 60} << true << false;
    QTest::newRow("one bound") << QStringList{"--bounds", "25"} << QList<int>{25} << false << false;
    QTest::newRow("the trace's peak") << QStringList{"--of", "peak", "--bounds", "50,100"} << QList<int>{50, 100}
                                      << false << true;
}

void tst_FiguresCli::sizesMatchAModel()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, bounds);
    QFETCH(bool, season);
    QFETCH(bool, peak);
    const CliResult features = RunCli({QStringLiteral("features"), FLog});
    QCOMPARE(features.Status, 0);
    const CliResult sizes = RunCli(QStringList{QStringLiteral("sizes"), FLog} + options);
    QCOMPARE(sizes.Status, 0);
    QCOMPARE(sizes.Err, QByteArray());
    const QByteArray model = SizesModel(features.Out, std::vector<int>(bounds.begin(), bounds.end()), season, peak);
    QVERIFY(model.count('\n') > 4);
    QCOMPARE(sizes.Out, model);
}

void tst_FiguresCli::sizesBoundsFromTheReviewSettings()
{
    const QString log = FFiles.Path(QStringLiteral("ini.lg2"));
    QVERIFY(QFile::copy(FLog, log));
    FFiles.Write(QStringLiteral("ini.lg2.review.ini"), "queue.kind=fish\nsize.bounds=20,50\n");
    const CliResult fromIni = RunCli({QStringLiteral("sizes"), log, QStringLiteral("--by"), QStringLiteral("season")});
    QCOMPARE(fromIni.Status, 0);
    QCOMPARE(fromIni.Out, SizesModel(RunCli({QStringLiteral("features"), log}).Out, {20, 50}, true, false));
    // Bounds given win over the file's.
    const CliResult given = RunCli({QStringLiteral("sizes"), log, QStringLiteral("--bounds"), QStringLiteral("30")});
    QVERIFY(given.Out.contains(",0-29,"));
    // A bad line in the file is said, naming it.
    FFiles.Write(QStringLiteral("ini.lg2.review.ini"), "size.bounds=50,20\n");
    const CliResult bad = RunCli({QStringLiteral("sizes"), log});
    QCOMPARE(bad.Status, 1);
    QVERIFY2(bad.Err.contains("ini.lg2.review.ini: size.bounds: size bounds are"), bad.Err.constData());
    QCOMPARE(bad.Out, QByteArray());
    const CliResult usage = RunCli({QStringLiteral("sizes"), log, QStringLiteral("--by"), QStringLiteral("hour")});
    QCOMPARE(usage.Status, 2);
}

void tst_FiguresCli::sizesVerified()
{
    // Record 1 a fish up of signal size 45 on channel 1; a verdict turns it down, another
    // makes the E event of record 2 (size 80) a fish up.
    const QString log = FFiles.Write(QStringLiteral("verified.lg2"),
                                     "S 01/03/25 10:00:00 100 1 U 045\r\nF 1\r\nS 01/03/25 10:00:09 100 1 E 080\r\nF 1\r\n");
    FFiles.Write(QStringLiteral("verified.lg2.review.csv"), "record,line,verdict\r\n1,1,down\r\n2,3,up\r\n");
    const CliResult plain = RunCli({QStringLiteral("sizes"), log, QStringLiteral("--by"), QStringLiteral("season")});
    QVERIFY(plain.Out.contains("season,1,40-69,1,0,1\n"));
    QVERIFY(plain.Out.contains("season,1,70-99,0,0,0\n"));
    const CliResult verified = RunCli(
        {QStringLiteral("sizes"), log, QStringLiteral("--by"), QStringLiteral("season"), QStringLiteral("--verified")});
    QCOMPARE(verified.Status, 0);
    QVERIFY2(verified.Out.contains("season,1,40-69,0,1,-1\n"), verified.Out.constData());
    QVERIFY(verified.Out.contains("season,1,70-99,1,0,1\n"));
}

QTEST_GUILESS_MAIN(tst_FiguresCli)
#include "tst_FiguresCli.moc"
