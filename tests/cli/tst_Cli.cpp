#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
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
    void fileNamesAsTyped_data();
    void fileNamesAsTyped();
    void version_data();
    void version();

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

// A name is written as the user typed it (UTF-8 here), while log bytes stay single bytes.
void tst_Cli::fileNamesAsTyped_data()
{
    QTest::addColumn<QStringList>("args"); // "@" stands for the test folder
    QTest::addColumn<QString>("err");
    QTest::addColumn<QByteArray>("exported"); // what OUT holds afterwards; empty: no such file

    QTest::newRow("missing log") << QStringList{"events", "@/n\u00f6 \u20ac.lg2"}
                                 << QStringLiteral("File @/n\u00f6 \u20ac.lg2 not found\n") << QByteArray();
    QTest::newRow("missing log, trace") << QStringList{"trace", "@/n\u00f6.lg2", "1"}
                                        << QStringLiteral("File @/n\u00f6.lg2 not found\n") << QByteArray();
    QTest::newRow("record outside") << QStringList{"segments", "@/b\u00f6.lg2", "2"}
                                    << QStringLiteral("no record 2 (the log has 1 to 1)\n") << QByteArray();
    QTest::newRow("OUT cannot be opened")
        << QStringList{"export", "--kvr", "@/b\u00f6.lg2", "1", "@/\u00e9/t.dat"}
        << QStringLiteral("Cannot open @/\u00e9/t.dat for writing: No such file or directory\n") << QByteArray();
    QTest::newRow("fill failed")
        << QStringList{"export", "--ascii", "@/c\u00f6.lg2", "1", "@/\u00e9.dat"}
        << QStringLiteral("Invalid date format in event S 25/01/05 \u00e9 at line 3\n'' is not a valid integer value\n"
                          "Nothing was written to @/\u00e9.dat\n")
        << QByteArray();
    QTest::newRow("written") << QStringList{"export", "--kvr", "@/b\u00f6.lg2", "1", "@/\u00e9.dat"} << QString()
                             << QByteArray("AC\r\n");
}

void tst_Cli::fileNamesAsTyped()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    QFETCH(QByteArray, exported);
    const QString dir = QFileInfo(files.Path(QStringLiteral("x"))).absolutePath();
    files.Write(QStringLiteral("b\u00f6.lg2"), CrLf({"S 25/01/05 14:03:27 123 1 U 045", "D A3"}));
    // The second start record is rejected by the load and stops the trace: its column 25 is missing.
    files.Write(QStringLiteral("c\u00f6.lg2"), CrLf({"S 25/01/05 14:03:27 123 1 U 045", "D A3", "S 25/01/05 \xe9"}));
    QFile::remove(dir + QStringLiteral("/\u00e9.dat"));
    for (QString &a : args)
        a.replace(QLatin1Char('@'), dir);
    const Run r = Cli(args);
    // The log's byte 0xE9 is written as it is; the names are written in UTF-8.
    QByteArray want = err.replace(QLatin1Char('@'), dir).toUtf8();
    want.replace("\xc3\xa9 at line", "\xe9 at line");
    QCOMPARE(r.Err, want);
    QCOMPARE(r.Status, err.isEmpty() ? 0 : 1);
    QFile out(dir + QStringLiteral("/\u00e9.dat"));
    if (exported.isEmpty()) {
        QVERIFY(!out.exists());
    } else {
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), exported);
    }
}

void tst_Cli::version_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("varlune-cli") << qEnvironmentVariable("VARLUNE_CLI");
    QTest::newRow("varlune") << QStringLiteral(VARLUNE_GUI_PROGRAM);
}

void tst_Cli::version()
{
    QFETCH(QString, program);
    QProcess p;
    // The windowed program answers without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(program, {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), QByteArray("Brenmoor Varlune " VARLUNE_VERSION "\n"));
    // A full disc is a failure, not a silent success.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(program, {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
    }
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_Cli.moc"
