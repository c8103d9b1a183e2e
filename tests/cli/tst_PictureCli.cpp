#include "TestSupport.h"

#include <QDir>
#include <QTest>

// varlune-cli pictures: the set of a record, found in a store folder by its time.
class tst_PictureCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pictures_data();
    void pictures();
    void settingsBesideLog();

private:
    QString Store() const { return files.Path(QStringLiteral("store")); }
    TestFiles files;
    QString log;
};

void tst_PictureCli::initTestCase()
{
    QVERIFY(!qEnvironmentVariableIsEmpty("VARLUNE_CLI"));
    // Record 1 at 12:00:00, record 2 (a continuation on channel 2) at 12:00:30.
    log = files.Write(QStringLiteral("day.lg2"), CrLf({"S 24/12/26 12:00:00 123 1 U 045", "D A3", "F 1",
                                                       "S 24/12/26 12:00:30 123 2 D 045", "D A3", "F 2"}));
    QDir root(files.Path(QString()));
    for (const char *set : {"261224115958", "261224120003", "261224120031"})
        QVERIFY(root.mkpath(QStringLiteral("store/") + QLatin1String(set)));
    QVERIFY(root.mkpath(QStringLiteral("store/not a set")));
    for (const char *f : {"Image02.bmp", "Image10.bmp", "Image01.bmp"})
        files.Write(QStringLiteral("store/261224115958/") + QLatin1String(f), "BM");
}

void tst_PictureCli::pictures_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("recNo");
    QTest::addColumn<QString>("set");       // expected folder, empty for none
    QTest::addColumn<QStringList>("names"); // its files, in order
    QTest::addColumn<int>("status");

    QTest::newRow("nearest, with its files in name order")
        << QStringList{"--store", "@"} << "1"
        << "261224115958" << QStringList{"Image01.bmp", "Image02.bmp", "Image10.bmp"} << 0;
    QTest::newRow("offset") << QStringList{"--store", "@", "--offset", "2"} << "1"
                            << "261224120003" << QStringList{} << 0;
    QTest::newRow("offset given before the store") << QStringList{"--offset", "-28", "--store", "@"} << "2"
                                                   << "261224120003" << QStringList{} << 0;
    QTest::newRow("within too narrow") << QStringList{"--store", "@", "--within", "1.5"} << "1"
                                       << "" << QStringList{} << 1;
    QTest::newRow("none near") << QStringList{"--store", "@", "--offset", "600"} << "1"
                               << "" << QStringList{} << 1;
    QTest::newRow("no such record") << QStringList{"--store", "@"} << "3"
                                    << "" << QStringList{} << 1;
    QTest::newRow("store is no folder") << QStringList{"--store", "@/261224115958/Image01.bmp"} << "1"
                                        << "" << QStringList{} << 1;
    QTest::newRow("bad within") << QStringList{"--store", "@", "--within", "-1"} << "1"
                                << "" << QStringList{} << 2;
    QTest::newRow("bad offset") << QStringList{"--store", "@", "--offset", "soon"} << "1"
                                << "" << QStringList{} << 2;
    QTest::newRow("huge within") << QStringList{"--store", "@", "--within", "1e16"} << "1"
                                 << "" << QStringList{} << 2;
    QTest::newRow("huge offset") << QStringList{"--store", "@", "--offset", "9.22e15"} << "1"
                                 << "" << QStringList{} << 2;
    QTest::newRow("offset just past a year") << QStringList{"--store", "@", "--offset", "-31622401"} << "1"
                                             << "" << QStringList{} << 2;
    QTest::newRow("a year's window") << QStringList{"--store", "@", "--within", "31622400"} << "1"
                                     << "261224115958" << QStringList{"Image01.bmp", "Image02.bmp", "Image10.bmp"} << 0;
    QTest::newRow("option without value") << QStringList{"--store"} << "1"
                                          << "" << QStringList{} << 2;
    QTest::newRow("bad record number") << QStringList{"--store", "@"} << "one"
                                       << "" << QStringList{} << 2;
    QTest::newRow("no store anywhere") << QStringList{} << "1"
                                       << "" << QStringList{} << 2;
}

void tst_PictureCli::pictures()
{
    QFETCH(QStringList, options);
    QFETCH(QString, recNo);
    QFETCH(QString, set);
    QFETCH(QStringList, names);
    QFETCH(int, status);
    for (QString &o : options)
        o.replace(QLatin1Char('@'), Store());
    const CliResult r = RunCli(QStringList{QStringLiteral("pictures"), log, recNo} + options);
    QCOMPARE(r.Status, status);
    if (set.isEmpty()) {
        QCOMPARE(r.Out, QByteArray());
        QVERIFY(!r.Err.isEmpty());
        return;
    }
    QCOMPARE(r.Err, QByteArray());
    QStringList lines = QString::fromLocal8Bit(r.Out).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString()); // every line ended
    QCOMPARE(lines.size(), names.size() + 1);
    QCOMPARE(QFileInfo(lines[0]), QFileInfo(Store() + QLatin1Char('/') + set));
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(QFileInfo(lines[i + 1]), QFileInfo(Store() + QLatin1Char('/') + set + QLatin1Char('/') + names[i]));
}

void tst_PictureCli::settingsBesideLog()
{
    // What the viewer keeps beside the log serves when no option says otherwise.
    TestFiles own;
    const QString day = own.Write(QStringLiteral("day.lg2"), CrLf({"S 24/12/26 12:00:00 123 1 U 045", "F 1"}));
    own.Write(QStringLiteral("day.lg2.review.ini"),
              (QStringLiteral("store=%1\noffset=3\nwithin=1\n").arg(Store())).toUtf8());
    CliResult r = RunCli({QStringLiteral("pictures"), day, QStringLiteral("1")});
    QCOMPARE(r.Status, 0);
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(r.Out).section(QLatin1Char('\n'), 0, 0)).fileName(),
             QStringLiteral("261224120003"));
    r = RunCli({QStringLiteral("pictures"), day, QStringLiteral("1"), QStringLiteral("--offset"), QStringLiteral("0")});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Out, QByteArray());

    // Values beyond a year in the file are warned about and their defaults used: within
    // 10 s and no offset find the set 2 s before the record.
    own.Write(QStringLiteral("day.lg2.review.ini"),
              (QStringLiteral("store=%1\noffset=9.22e15\nwithin=1e16\n").arg(Store())).toUtf8());
    r = RunCli({QStringLiteral("pictures"), day, QStringLiteral("1")});
    QCOMPARE(r.Status, 0);
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(r.Out).section(QLatin1Char('\n'), 0, 0)).fileName(),
             QStringLiteral("261224115958"));
    QCOMPARE(r.Err, (day
                     + QStringLiteral(".review.ini: offset=9.22e15 is not seconds within a year either way; 0 "
                                      "is used\n")
                     + day + QStringLiteral(".review.ini: within=1e16 is not seconds from 0 to a year; 10 is used\n"))
                        .toUtf8());
    // Out of range on the command line is a usage error, whatever the file says.
    r = RunCli(
        {QStringLiteral("pictures"), day, QStringLiteral("1"), QStringLiteral("--offset"), QStringLiteral("-1e17")});
    QCOMPARE(r.Status, 2);
}

QTEST_GUILESS_MAIN(tst_PictureCli)
#include "tst_PictureCli.moc"
