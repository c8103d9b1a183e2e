#include "TestSupport.h"

#include <QProcess>
#include <QTest>

namespace {
using Run = CliResult;
Run Cli(const QStringList &args)
{
    return RunCli(args);
}
} // namespace

class tst_Cli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("VARLUNE_CLI")); }
    void events_data();
    void events();
    void info_data();
    void info();
    void usage_data();
    void usage();

private:
    TestFiles files;
};

void tst_Cli::events_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    QTest::newRow("chain and overlap") << CrLf({"S 25/01/05 14:03:27 123 1 U 045", "D A3",
                                                "S 25/01/05 14:03:28 123 2 E 045*", "S 25/01/05 14:03:29 123 1 D 045",
                                                "F 1", "F 2"})
                                       << QByteArray("0\t1\t33\t0\t2\t25/01/05 14:03:27 Ch 1 Up   Fish\n"
                                                     "1\t3\t73\t1\t-1\t25/01/05 14:03:28 Ch 2      Dummy\n"
                                                     "2\t4\t106\t1\t-1\t25/01/05 14:03:29 Ch 1 Down Fish\n")
                                       << QByteArray() << 0;
    QTest::newRow("bad start records and a bad finish")
        << CrLf({"S 31/02/03 14:03:27 123 1 U 045", "S 25/01/05 14:03:27 123 5 U 045",
                 "S 25/01/05 14:03:27 123 3 X 045", "F 9", "S 25/01/05 14:03:27 123 3 U 045"})
        << QByteArray("0\t3\t99\t1\t-1\t25/01/05 14:03:27 Ch 3 Unkn Fish\n")
        << QByteArray("Invalid date format in event S 31/02/03 14:03:27 123 1 U 045 at line 1\n"
                      "Invalid event start record S 25/01/05 14:03:27 123 5 U 045 at line 2\n"
                      "Invalid channel number 9 in line 4\n")
        << 1;
    QTest::newRow("CR NUL and an unended last line")
        << QByteArray("S 25/01/05 14:03:27 123 4 U 045\r\0D A3\r\nS 25/01/05 14:03:28 123 4 U 045", 70)
        << QByteArray("0\t1\t33\t1\t-1\t25/01/05 14:03:27 Ch 4 Up   Fish\n") << QByteArray() << 0;
    QTest::newRow("bytes kept") << CrLf({"S 25/01/05 14:03:27 \xe9\xe9\xe9 Z U"}) << QByteArray()
                                << QByteArray(
                                       "Invalid event start record S 25/01/05 14:03:27 \xe9\xe9\xe9 Z U at line 1\n")
                                << 0;
    QTest::newRow("empty line") << QByteArray("S 25/01/05 14:03:27 123 1 U 045\r\n\r\n")
                                << QByteArray("0\t1\t33\t1\t-1\t25/01/05 14:03:27 Ch 1 Up   Fish\n")
                                << QByteArray("Invalid file format: \r found in col 1 in line 2\n") << 1;
    QTest::newRow("empty file") << QByteArray() << QByteArray() << QByteArray() << 0;
}

void tst_Cli::events()
{
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    const Run r = Cli({QStringLiteral("events"), files.Write(QStringLiteral("e.lg2"), log)});
    QCOMPARE(r.Out, out);
    QCOMPARE(r.Err, err);
    QCOMPARE(r.Status, status);
}

void tst_Cli::info_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("status");
    QTest::newRow("kinds") << CrLf({"S 25/01/05 14:03:27 123 1 U 045", "S 26/01/05 10:00:00 123 2 E 045",
                                    "S 27/01/05 11:00:00 123 2 E 045*", "S 28/02/99 23:59:59 123 4 D 045"})
                           << QByteArray("From: 25/01/05 14:03:27\nTo: 28/02/99 23:59:59\n"
                                         "Fish: 2\nEvents: 1\nDummy: 1\nTotal: 4\n")
                           << 0;
    QTest::newRow("no events") << CrLf({"D A3"}) << QByteArray("Fish: 0\nEvents: 0\nDummy: 0\nTotal: 0\n") << 0;
}

void tst_Cli::info()
{
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, out);
    QFETCH(int, status);
    const Run r = Cli({QStringLiteral("info"), files.Write(QStringLiteral("i.lg2"), log)});
    QCOMPARE(r.Out, out);
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(r.Status, status);
}

void tst_Cli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::newRow("no verb") << QStringList{} << 2;
    QTest::newRow("unknown verb") << QStringList{"frobnicate"} << 2;
    QTest::newRow("events without file") << QStringList{"events"} << 2;
    QTest::newRow("info with two files") << QStringList{"info", "a", "b"} << 2;
    QTest::newRow("help") << QStringList{"--help"} << 0;
}

void tst_Cli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    const Run r = Cli(args);
    QCOMPARE(r.Status, status);
    if (status == 0)
        QVERIFY(r.Out.contains("events FILE"));
    else
        QVERIFY(!r.Err.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_Cli.moc"
