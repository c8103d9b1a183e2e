#include "TestSupport.h"
#include "support/LogBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {
using Result = CliResult;
Result Cli(const QStringList &args)
{
    return RunCli(args);
}

QByteArray Lines(const QList<int> &values)
{
    QByteArray out;
    for (int v : values)
        out += QByteArray::number(v) + '\n';
    return out;
}

} // namespace

class tst_TraceCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void traceAndSegments();
    void traceKeepsFirst8000();
    void recordOutOfRange_data();
    void recordOutOfRange();
    void usageErrors_data();
    void usageErrors();
    void missingFile();
    void loadFailedLater();
    void fillFailure();
    void exportAppends();
    void exportNothingOnFillFailure();
    void exportUnwritable();
    void traceFromPipeFails();

private:
    TestFiles FFiles;
    QString FChain; // records 1 and 3 on channel 1 (one chain), 2 on channel 2
    QList<int> FSeg0, FSeg2, FCh2;
};

void tst_TraceCommands::initTestCase()
{
    QVERIFY2(QFileInfo::exists(qEnvironmentVariable("VARLUNE_CLI")), "VARLUNE_CLI names no program");
    LogBuilder b;
    b.Start('1').Samples(1, 150, &FSeg0).Start('2', 1).Samples(2, 20, &FCh2).Finish('2');
    b.Start('1', 2).Samples(1, 5, &FSeg2).Finish('1');
    FChain = FFiles.Write("chain.lg2", b.Text());
}

void tst_TraceCommands::traceAndSegments()
{
    Result r = Cli({"trace", FChain, "1"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    QCOMPARE(r.Out, Lines(FSeg0 + FSeg2));

    r = Cli({"trace", FChain, "3"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out, Lines(FSeg2));

    r = Cli({"segments", FChain, "1"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out, QByteArray("0\t150\n2\t5\n"));
    r = Cli({"segments", FChain, "2"});
    QCOMPARE(r.Out, QByteArray("1\t20\n"));
}

void tst_TraceCommands::traceKeepsFirst8000()
{
    QList<int> written;
    LogBuilder b;
    b.Start('4').Samples(4, 8100, &written).Finish('4');
    const QString path = FFiles.Write("long.lg2", b.Text());
    Result r = Cli({"trace", path, "1"});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out, Lines(written.mid(0, 8000)));
    r = Cli({"segments", path, "1"});
    QCOMPARE(r.Out, QByteArray("0\t8100\n"));
}

void tst_TraceCommands::recordOutOfRange_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("recNo");
    QTest::newRow("trace 0") << "trace"
                             << "0";
    QTest::newRow("trace 4") << "trace"
                             << "4";
    QTest::newRow("segments -1") << "segments"
                                 << "-1";
    QTest::newRow("export 4") << "export"
                              << "4";
}

void tst_TraceCommands::recordOutOfRange()
{
    QFETCH(QString, verb);
    QFETCH(QString, recNo);
    const QString out = FFiles.Path("range.dat");
    QStringList args{verb};
    if (verb == "export")
        args << "--kvr";
    args << FChain << recNo;
    if (verb == "export")
        args << out;
    const Result r = Cli(args);
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Out, QByteArray());
    QCOMPARE(QString::fromLatin1(r.Err), QStringLiteral("no record %1 (the log has 1 to 3)\n").arg(recNo));
    QVERIFY(!QFileInfo::exists(out));
}

void tst_TraceCommands::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("trace without record") << QStringList{"trace", "x.lg2"};
    QTest::newRow("trace with a word") << QStringList{"trace", "x.lg2", "one"};
    QTest::newRow("segments too many") << QStringList{"segments", "x.lg2", "1", "2"};
    QTest::newRow("export without format") << QStringList{"export", "x.lg2", "1", "out.dat"};
    QTest::newRow("export bad format") << QStringList{"export", "--csv", "x.lg2", "1", "out.dat"};
}

void tst_TraceCommands::usageErrors()
{
    QFETCH(QStringList, args);
    const Result r = Cli(args);
    QCOMPARE(r.Status, 2);
    QVERIFY(r.Err.startsWith("varlune-cli: "));
    QCOMPARE(r.Out, QByteArray());
}

void tst_TraceCommands::missingFile()
{
    const QString path = FFiles.Path("none.lg2");
    const Result r = Cli({"trace", path, "1"});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Out, QByteArray());
    QCOMPARE(QString::fromLatin1(r.Err), QStringLiteral("File %1 not found\n").arg(path));
}

void tst_TraceCommands::loadFailedLater()
{
    // Record 1's trace ends before the bad line: it is served, and the failure is still
    // reported and sets the status.
    QList<int> seg;
    LogBuilder b;
    b.Start('1').Samples(1, 10, &seg).Finish('1').Line("Q oops").Start('1', 1).Samples(1, 3).Finish('1');
    const QString path = FFiles.Write("later.lg2", b.Text());
    Result r = Cli({"trace", path, "1"});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Out, Lines(seg));
    QCOMPARE(r.Err, QByteArray("Invalid file format: Q found in col 1 in line 4\n"));

    r = Cli({"trace", path, "2"});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Out, QByteArray());
    QCOMPARE(r.Err, QByteArray("Invalid file format: Q found in col 1 in line 4\n"
                               "no record 2 (the log has 1 to 1)\n"));
}

void tst_TraceCommands::fillFailure()
{
    LogBuilder b;
    b.Start('2').Samples(2, 4).Line("S 01/02/03 04:05:07 001 X U 002").Samples(2, 4).Finish('2');
    const QString path = FFiles.Write("conv.lg2", b.Text());
    const Result r = Cli({"trace", path, "1"});
    QCOMPARE(r.Status, 1);
    // A trace that was not read whole is not written in part.
    QCOMPARE(r.Out, QByteArray());
    // The load's box, then the failure of the fill.
    QCOMPARE(r.Err, QByteArray("Invalid event start record S 01/02/03 04:05:07 001 X U 002 at line 3\n"
                               "'X' is not a valid integer value\n"));
}

void tst_TraceCommands::exportAppends()
{
    LogBuilder b;
    b.Start('3').Data({{3, 0}, {1, 50}, {3, 1}, {3, 17}}).Data({{3, -1}, {3, -128}}).Finish('3');
    const QString path = FFiles.Write("five.lg2", b.Text());
    const QString kvr = FFiles.Path("five-kvr.dat");
    QCOMPARE(Cli({"export", "--kvr", path, "1", kvr}).Status, 0);
    QCOMPARE(Cli({"export", "--kvr", path, "1", kvr}).Status, 0);
    const QByteArray line = QByteArray::fromHex("40 40 40 41 41 41 3F 4F 38 40 0D 0A");
    QCOMPARE(ReadAll(kvr), line + line);

    const QString ascii = FFiles.Path("five-ascii.dat");
    const Result r = Cli({"export", "--ascii", path, "1", ascii});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Out + r.Err, QByteArray());
    QCOMPARE(ReadAll(ascii), QByteArray("0\r\n16\r\n272\r\n-16\r\n-2048\r\n"));

    // "-" is standard output, never a file of that name.
    QProcess p;
    p.setWorkingDirectory(FFiles.Path(QString()));
    p.start(qEnvironmentVariable("VARLUNE_CLI"), {"export", "--ascii", path, "1", "-"});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput(), QByteArray("0\r\n16\r\n272\r\n-16\r\n-2048\r\n"));
    QVERIFY(!QFileInfo::exists(FFiles.Path("-")));
}

void tst_TraceCommands::exportNothingOnFillFailure()
{
    LogBuilder b;
    b.Start('2').Samples(2, 4).Line("S 01/02/03 04:05:07 001 X U 002").Finish('2');
    const QString path = FFiles.Write("conv-export.lg2", b.Text());
    const QString out = FFiles.Write("kept.dat", "earlier\r\n");
    const Result r = Cli({"export", "--ascii", path, "1", out});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains("'X' is not a valid integer value\n"), r.Err.constData());
    QVERIFY2(r.Err.endsWith(QStringLiteral("Nothing was written to %1\n").arg(out).toLatin1()), r.Err.constData());
    QCOMPARE(ReadAll(out), QByteArray("earlier\r\n"));
}

void tst_TraceCommands::exportUnwritable()
{
    const QString out = FFiles.Path("missing-folder/x.dat");
    const Result r = Cli({"export", "--kvr", FChain, "1", out});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.startsWith(QStringLiteral("Cannot open %1 for writing").arg(out).toLatin1()), r.Err.constData());
}

void tst_TraceCommands::traceFromPipeFails()
{
    // A pipe can be loaded but not read back at a trace's offset: that is a failure,
    // not an empty trace.
    const QByteArray log = CrLf({"S 25/01/05 14:03:27 123 1 U 045", "D A3A3", "F 1"});
    QProcess p;
    p.start(qEnvironmentVariable("VARLUNE_CLI"),
            {QStringLiteral("trace"), QStringLiteral("/dev/stdin"), QStringLiteral("1")});
    QVERIFY(p.waitForStarted());
    p.write(log);
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    QCOMPARE(p.readAllStandardError(), QByteArray("Unable to move to offset 33 in /dev/stdin\n"));
}

QTEST_GUILESS_MAIN(tst_TraceCommands)
#include "tst_TraceCommands.moc"
