#include "TestSupport.h"

#include <QDate>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QProcess>
#include <QSet>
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
    void plotOfEachKindAndType_data();
    void plotOfEachKindAndType();
    void plotCsvEqualsCountsAndSizes();
    void plotOfACatalog();
    void plotUsage_data();
    void plotUsage();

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

void tst_FiguresCli::plotOfEachKindAndType_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("type");
    for (const char *kind : {"daily", "diel", "signal-date", "signal-hour", "signal-hist", "conductivity"})
        for (const char *type : {"png", "svg", "pdf"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(kind), QLatin1String(type))))
                << QString::fromLatin1(kind) << QString::fromLatin1(type);
}

void tst_FiguresCli::plotOfEachKindAndType()
{
    QFETCH(QString, kind);
    QFETCH(QString, type);
    const QString out = FFiles.Path(kind + QLatin1Char('.') + type);
    const CliResult r = RunCli({QStringLiteral("plot"), kind, FLog, out, QStringLiteral("--size"), QStringLiteral("640x420")});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    const QByteArray bytes = ReadAll(out);
    if (type == QLatin1String("png")) {
        QImage img;
        QVERIFY(img.loadFromData(bytes, "PNG"));
        QCOMPARE(img.size(), QSize(640, 420));
        // Something is drawn in the plot area, not only the white page: many colours.
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                colours.insert(img.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
    } else if (type == QLatin1String("svg")) {
        QVERIFY(bytes.contains("viewBox=\"0 0 640 420\""));
        QVERIFY(bytes.contains("</svg>"));
    } else {
        QVERIFY(bytes.startsWith("%PDF"));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {out});
        if (!info.waitForStarted())
            QSKIP("pdfinfo (poppler-utils) is not installed: the page size is not checked");
        QVERIFY(info.waitForFinished(30000));
        QVERIFY2(info.readAllStandardOutput().contains("640 x 420 pts"), "the page is not 640 x 420 points");
    }
}

void tst_FiguresCli::plotCsvEqualsCountsAndSizes()
{
    const QString csv = FFiles.Path(QStringLiteral("daily.csv"));
    QCOMPARE(RunCli({QStringLiteral("plot"), QStringLiteral("daily"), FLog, FFiles.Path(QStringLiteral("d.png")),
                     QStringLiteral("--channel"), QStringLiteral("1,3"), QStringLiteral("--csv"), csv})
                 .Status,
             0);
    // The days of counts, channels 1 and 3 summed, and the run of their nets.
    QByteArray want("day,up,down,net,cumulative_net\n");
    std::map<QByteArray, std::pair<int, int>> days;
    for (const QByteArray &line : RunCli({QStringLiteral("counts"), FLog}).Out.split('\n').mid(1)) {
        const QList<QByteArray> f = line.split(',');
        if (f.size() < 4)
            continue;
        auto &d = days[f[0]];
        if (f[1] == "1" || f[1] == "3") {
            d.first += f[2].toInt();
            d.second += f[3].toInt();
        }
    }
    int run = 0;
    for (const auto &[day, d] : days) {
        run += d.first - d.second;
        want += day + ',' + QByteArray::number(d.first) + ',' + QByteArray::number(d.second) + ','
                + QByteArray::number(d.first - d.second) + ',' + QByteArray::number(run) + '\n';
    }
    QCOMPARE(ReadAll(csv), want);
    // The histogram's figures are those of sizes for the season, ten wide to 200.
    const QString hist = FFiles.Path(QStringLiteral("hist.csv"));
    QCOMPARE(RunCli({QStringLiteral("plot"), QStringLiteral("signal-hist"), FLog, FFiles.Path(QStringLiteral("h.svg")),
                     QStringLiteral("--csv"), hist})
                 .Status,
             0);
    QStringList bounds;
    for (int b = 10; b <= 200; b += 10)
        bounds << QString::number(b);
    QCOMPARE(ReadAll(hist), RunCli({QStringLiteral("sizes"), FLog, QStringLiteral("--by"), QStringLiteral("season"),
                                   QStringLiteral("--bounds"), bounds.join(QLatin1Char(','))})
                                .Out);
    // The signal plots list every event that has a signal size, as features gives it.
    const QString points = FFiles.Path(QStringLiteral("points.csv"));
    QCOMPARE(RunCli({QStringLiteral("plot"), QStringLiteral("signal-date"), FLog, FFiles.Path(QStringLiteral("p.png")),
                     QStringLiteral("--csv"), points})
                 .Status,
             0);
    int withSignal = 0;
    for (const QByteArray &line : RunCli({QStringLiteral("features"), FLog}).Out.split('\n').mid(1))
        withSignal += line.split(',').value(14).isEmpty() ? 0 : 1;
    QCOMPARE(int(ReadAll(points).count('\n')) - 1, withSignal);
}

void tst_FiguresCli::plotOfACatalog()
{
    const QString db = FFiles.Path(QStringLiteral("plots.db"));
    QDir().mkpath(FFiles.Path(QStringLiteral("Tweed")));
    const QString log = FFiles.Path(QStringLiteral("Tweed/a.lg2"));
    QVERIFY(QFile::copy(FLog, log));
    const CliResult add = RunCli({QStringLiteral("catalog"), QStringLiteral("add"), db, log});
    if (add.Status != 0 && add.Err.contains("module"))
        QSKIP("the catalog module is not built");
    QCOMPARE(add.Status, 0);
    for (const QString &kind : {QStringLiteral("daily"), QStringLiteral("signal-hist")}) {
        const QString fromLog = FFiles.Path(QStringLiteral("log.csv")), fromDb = FFiles.Path(QStringLiteral("db.csv"));
        QCOMPARE(RunCli({QStringLiteral("plot"), kind, log, FFiles.Path(QStringLiteral("l.png")), QStringLiteral("--csv"),
                         fromLog})
                     .Status,
                 0);
        const CliResult r = RunCli({QStringLiteral("plot"), kind, QStringLiteral("--catalog"), db, QStringLiteral("--station"),
                                    QStringLiteral("Tweed"), FFiles.Path(QStringLiteral("c.png")), QStringLiteral("--csv"),
                                    fromDb});
        QCOMPARE(r.Status, 0);
        QCOMPARE(ReadAll(fromDb), ReadAll(fromLog));
    }
}

void tst_FiguresCli::plotUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown kind") << QStringList{"plot", "weekly", "x.lg2", "x.png"};
    QTest::newRow("no output") << QStringList{"plot", "daily", "x.lg2"};
    QTest::newRow("bad size") << QStringList{"plot", "daily", "x.lg2", "x.png", "--size", "big"};
    QTest::newRow("tiny size") << QStringList{"plot", "daily", "x.lg2", "x.png", "--size", "10x10"};
    QTest::newRow("bad channel") << QStringList{"plot", "daily", "x.lg2", "x.png", "--channel", "5"};
    QTest::newRow("station without catalog") << QStringList{"plot", "daily", "x.lg2", "x.png", "--station", "T"};
}

void tst_FiguresCli::plotUsage()
{
    QFETCH(QStringList, args);
    QCOMPARE(RunCli(args).Status, 2);
}

QTEST_GUILESS_MAIN(tst_FiguresCli)
#include "tst_FiguresCli.moc"
