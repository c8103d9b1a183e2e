#include "LogGenerator.h"
#include "PtyFixture.h"
#include "logger/CounterStream.h"
#include "support/NotifySocket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

// The headless logger reading a real pseudo-terminal through the serial layer, fed a
// generated log as the counter sends it.
class tst_SerialLogger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeStream_data();
    void wholeStream();
    void killLeavesCompletedGroups();
    void portLostMidLine();
    void restartMidLine();
    void noiseBetweenGroupsKeptOut();
    void escapesOnTheTerminal();
    void nulTailCut();
    void badOutputs_data();
    void badOutputs();
    void readOnlyOutput();
    void missingConfig();
    void lostTextAtExitFails();
    void lowSpaceWarned();
    void logPerDayAcrossMidnight();
    void simulatorFeedsLogger();
    void missingDevice();
    void refusedArguments_data();
    void refusedArguments();
    void picturesPerStartRecord();
    void configFromWorkingDirectory();
    void monitoredAsAService();
    void monitoringAddressComesLater();
    void endpointCannotBeExhausted();
    void hangUpUnderTheJournal();

private:
    QByteArray FLog;          // the generated log, CR LF
    QList<QByteArray> FLines; // its lines without line ends
    QList<int> FBoundaries;   // line counts after which the logger writes
};

namespace {
QByteArray Join(const QList<QByteArray> &lines, qsizetype from, qsizetype to, const char *end)
{
    QByteArray out;
    for (qsizetype i = from; i < to; ++i)
        out += lines.at(i) + end;
    return out;
}

// What the logger prints: every start record from column 3, then the counts.
QByteArray ExpectedOut(const QList<QByteArray> &lines, qsizetype upTo, bool withCounts)
{
    QByteArray out;
    qint64 up[4] = {0, 0, 0, 0}, down[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < upTo; ++i) {
        const QByteArray &l = lines.at(i);
        if (!l.startsWith('S'))
            continue;
        out += l.mid(2) + "\n";
        const int ch = l.at(24) - '0';
        (l.at(26) == 'D' ? down : up)[ch - 1]++;
    }
    if (withCounts)
        for (int n = 1; n <= 4; ++n)
            out += QByteArray("Channel ") + QByteArray::number(n) + " Up " + QByteArray::number(up[n - 1]) + " Down "
                   + QByteArray::number(down[n - 1]) + "\n";
    return out.replace("Channel 1 ", "Channel 1: ")
        .replace("Channel 2 ", "Channel 2: ")
        .replace("Channel 3 ", "Channel 3: ")
        .replace("Channel 4 ", "Channel 4: ");
}

int StartLines(const QList<QByteArray> &lines, qsizetype upTo)
{
    int n = 0;
    for (qsizetype i = 0; i < upTo; ++i)
        n += lines.at(i).startsWith('S');
    return n;
}
} // namespace

void tst_SerialLogger::initTestCase()
{
    TLogGenOptions o;
    o.Seed = 77;
    o.TargetEvents = 400;
    o.MaxTrace = 120;
    o.MeanTrace = 40;
    o.SevenBit = true;
    TestFiles files;
    const QString path = files.Path("source.lg2");
    const TLogGenSummary s = GenerateLogFile(o, path.toStdString());
    QVERIFY(s.ContinuedEvents > 0);
    QVERIFY(s.OverlappedEvents > 0);
    FLog = ReadAll(path);
    QVERIFY(FLog.endsWith("\r\n"));
    FLines = FLog.chopped(2).split('\n');
    for (QByteArray &l : FLines)
        if (l.endsWith('\r'))
            l.chop(1);
    // Where the stream logic writes: the group boundaries.
    TCounterStream sim;
    sim.SetLogFileName(files.Path("sim.lg2"));
    for (int i = 0; i < FLines.size(); ++i) {
        const qint64 before = sim.Groups();
        const QByteArray l = FLines.at(i) + "\r";
        sim.Receive(l.constData(), l.size());
        if (sim.Groups() != before)
            FBoundaries << i + 1;
    }
    QVERIFY(sim.WaitForWrites());
    QCOMPARE(ReadAll(files.Path("sim.lg2")), FLog);
    QVERIFY(FBoundaries.size() > 20);
}

void tst_SerialLogger::wholeStream_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("CR, as the counter sends") << QByteArray("\r") << 1u;
    QTest::newRow("CR LF") << QByteArray("\r\n") << 2u;
}

void tst_SerialLogger::wholeStream()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(quint32, seed);
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    QVERIFY(pty.SendSplit(Join(FLines, 0, FLines.size(), lineEnd.constData()), seed, 300));
    QVERIFY2(WaitForFileSize(out, FLog.size()), logger.Err().constData());
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(out), FLog);
    QCOMPARE(logger.Out(), ExpectedOut(FLines, FLines.size(), true));
}

void tst_SerialLogger::killLeavesCompletedGroups()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    // Up to a group boundary, then the next group without its last finish record.
    const int done = FBoundaries.at(FBoundaries.size() / 2);
    const int next = FBoundaries.at(FBoundaries.size() / 2 + 1) - 1;
    QVERIFY(StartLines(FLines, next) > StartLines(FLines, done));
    QVERIFY(pty.SendSplit(Join(FLines, 0, done, "\r"), 3, 200));
    QVERIFY(WaitForFileSize(out, Join(FLines, 0, done, "\r\n").size()));
    QVERIFY(pty.SendSplit(Join(FLines, done, next, "\r") + FLines.at(next).left(1), 4, 200));
    QVERIFY(logger.WaitForOutLines(StartLines(FLines, next)));
    logger.Kill();
    QCOMPARE(ReadAll(out), Join(FLines, 0, done, "\r\n"));
}

void tst_SerialLogger::portLostMidLine()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    // A boundary followed by a start record: then the pending text and a partial line
    // are in the logger when the device goes.
    int b = FBoundaries.size() / 3;
    while (!FLines.at(FBoundaries.at(b)).startsWith('S') || FLines.at(FBoundaries.at(b) + 1).size() < 4)
        ++b;
    const int done = FBoundaries.at(b);
    const QByteArray head = Join(FLines, 0, done, "\r");
    const QByteArray half = FLines.at(done + 1).left(FLines.at(done + 1).size() / 2);
    const QByteArray tail = FLines.at(done) + "\r" + half;
    QVERIFY(pty.SendSplit(head, 5, 200));
    QVERIFY(WaitForFileSize(out, Join(FLines, 0, done, "\r\n").size()));
    QVERIFY(pty.Send(tail)); // one piece, so it is read at once
    QVERIFY(logger.WaitForOutLines(StartLines(FLines, done + 1)));

    pty.Stop();
    QVERIFY2(logger.WaitForErr(QStringLiteral(" lost ")), logger.Err().constData());
    QTest::qWait(2000);
    QVERIFY(pty.Start());
    QVERIFY2(logger.WaitForErr(QStringLiteral(" is back")), logger.Err().constData());
    QCOMPARE(logger.Err().count(" lost "), 1); // said once, not per retry
    QVERIFY2(!logger.Err().contains("Unknown error"), logger.Err().constData()); // a reason a user can read

    // The counter went on meanwhile: it is back in the middle of line k.
    const int k = done + 3;
    QVERIFY(FLines.at(k).size() >= 2);
    QVERIFY(pty.SendSplit(FLines.at(k).mid(1) + "\r" + Join(FLines, k + 1, FLines.size(), "\r"), 6, 300));
    QList<QByteArray> kept = FLines.mid(0, done + 1) + FLines.mid(k + 1);
    const QByteArray expected = Join(kept, 0, kept.size(), "\r\n");
    QVERIFY2(WaitForFileSize(out, expected.size()), logger.Err().constData());
    QCOMPARE(logger.Terminate(), 0);
    // Neither half is glued to the other, nor written alone.
    QCOMPARE(ReadAll(out), expected);
    QVERIFY(logger.Out().endsWith(ExpectedOut(kept, kept.size(), true)));
    const QByteArray said = QByteArray::number(half.size() + FLines.at(k).size() - 1) + " bytes dropped";
    QVERIFY2(logger.Err().count(said) == 1, logger.Err().constData());
}

void tst_SerialLogger::restartMidLine()
{
    // killed, then started again on the same file, as the service manager does
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    const QString out = files.Path("out.lg2");
    const QStringList args{QStringLiteral("--device"), pty.LoggerEnd(),
                           QStringLiteral("--out"),    out,
                           QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())};
    QVERIFY(pty.HoldLoggerEnd());
    int cut = FBoundaries.at(FBoundaries.size() / 2 + 1);
    while (FLines.at(cut).size() < 6)
        ++cut;
    const QByteArray firstHalf = FLines.at(cut).left(3);
    const QByteArray secondHalf = FLines.at(cut).mid(3);
    {
        TLoggerProcess first;
        QVERIFY(first.Start(args));
        QVERIFY(pty.SendSplit(Join(FLines, 0, cut, "\r") + firstHalf, 3, 200));
        QVERIFY(first.WaitForOutLines(StartLines(FLines, cut)));
        QVERIFY(WaitForFileSize(out, Join(FLines, 0, FBoundaries.at(FBoundaries.size() / 2 + 1), "\r\n").size()));
        first.Kill();
    }
    QVERIFY(pty.FreeLoggerEnd());
    TLoggerProcess second;
    QVERIFY(second.Start(args));
    QVERIFY(pty.SendSplit(secondHalf + "\r" + Join(FLines, cut + 1, FLines.size(), "\r"), 4, 200));
    QList<QByteArray> kept = FLines.mid(0, FBoundaries.at(FBoundaries.size() / 2 + 1)) + FLines.mid(cut + 1);
    const QByteArray expected = Join(kept, 0, kept.size(), "\r\n");
    QVERIFY2(WaitForFileSize(out, expected.size()), second.Err().constData());
    QCOMPARE(second.Terminate(), 0);
    QCOMPARE(ReadAll(out), expected);
    QVERIFY2(second.Err().contains(QByteArray::number(secondHalf.size()) + " bytes dropped"), second.Err().constData());
    // The viewer reads it to the end.
    const CliResult info = RunCli({QStringLiteral("info"), out});
    QCOMPARE(info.Status, 0);
    QVERIFY2(info.Out.contains("Total: " + QByteArray::number(StartLines(kept, kept.size()))), info.Out.constData());
}

// A counter that restarts, a wrong speed, blank lines: only the records reach the log,
// in order, and the viewer reads it all.
void tst_SerialLogger::noiseBetweenGroupsKeptOut()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    const QList<QByteArray> noise = {"COUNTER V2.1 RESTART", "", "~}|{~x~~ee^E]", "s 01/02/25 10:11:12  84 1 U  97",
                                     "S", "Dx", "F", "COUNT " + QByteArray(300, 'N')};
    QByteArray sent;
    for (int g = 0; g < 20; ++g) {
        sent += Join(FLines, g ? FBoundaries.at(g - 1) : 0, FBoundaries.at(g), "\r");
        for (int k = 0; k <= g % 3; ++k)
            sent += noise.at((g + k) % noise.size()) + "\r";
    }
    QVERIFY(pty.SendSplit(sent, 9, 200));
    const QByteArray expected = Join(FLines, 0, FBoundaries.at(19), "\r\n");
    QVERIFY2(WaitForFileSize(out, expected.size()), logger.Err().constData());
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(out), expected);
    QVERIFY2(logger.Err().contains("varlune-cli: warning: a line that is no record dropped"), logger.Err().constData());
    QCOMPARE(logger.Out(), ExpectedOut(FLines, FBoundaries.at(19), true));
    const CliResult info = RunCli({QStringLiteral("info"), out});
    QCOMPARE(info.Status, 0);
    QVERIFY2(!info.Err.contains("Invalid"), info.Err.constData());
    QVERIFY2(info.Out.contains("Total: " + QByteArray::number(StartLines(FLines, FBoundaries.at(19)))),
             info.Out.constData());
}

void tst_SerialLogger::escapesOnTheTerminal()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    const QByteArray start = "S 01/02/25 10:11:12  84 1 U  97 \x1b]0;owned\x07\x1b[2J\x7f";
    QVERIFY(pty.Send(start + "\rF 1\r"));
    QVERIFY(WaitForFileSize(out, start.size() + 2 + 5));
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(out), CrLf({start, "F 1"})); // the log keeps the bytes as they came
    QVERIFY(logger.Out().startsWith("01/02/25 10:11:12  84 1 U  97 \\x1B]0;owned\\x07\\x1B[2J\\x7F\n"));
    QVERIFY(!logger.Out().contains('\x1b'));
    QVERIFY(logger.Out().contains("Channel 1: Up 1 Down 0"));
}

void tst_SerialLogger::nulTailCut()
{
    TestFiles files;
    const QByteArray earlier = "S 01/02/25 10:11:12  84 1 U  97\r\nD AB";
    const QString out = files.Write("out.lg2", earlier + QByteArray(300, '\0'));
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    const QByteArray group = "S 01/02/25 10:11:13  84 2 D  97\rF 2\r";
    QVERIFY(pty.Send(group));
    const QByteArray expected = earlier + "\r\n" + QByteArray(group).replace("\r", "\r\n");
    QVERIFY2(QTest::qWaitFor([&] { return ReadAll(out) == expected; }, 10000), logger.Err().constData());
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(out), expected);
    QVERIFY2(logger.Err().contains(" ended in 300 NUL bytes"), logger.Err().constData());
}

void tst_SerialLogger::badOutputs_data()
{
    QTest::addColumn<QString>("out"); // "DIR/" is the test's folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "DIR/no/such/out.lg2"
                                    << "No such file or directory";
    QTest::newRow("a folder") << "DIR/"
                              << "Is a directory";
    QTest::newRow("a file of the kernel")
        << "/proc/version"
        << (geteuid() == 0 ? "not a file on a disk (a file system of the kernel's own)" : "Permission denied");
    QTest::newRow("a device") << "/dev/null"
                              << "not a regular file";
    QTest::newRow("below a file") << "DIR/empty.cfg/out.lg2"
                                  << "Not a directory";
}

void tst_SerialLogger::badOutputs()
{
    QFETCH(QString, out);
    QFETCH(QString, reason);
    TestFiles files;
    const QString cfg = files.Write("empty.cfg", QByteArray());
    out.replace(QStringLiteral("DIR"), files.Path(""));
    // The device is never reached: the output is checked first.
    const CliResult r = RunCli({QStringLiteral("log"), QStringLiteral("--device"), files.Path("nothing-here"),
                                QStringLiteral("--out"), out, QStringLiteral("--config"), cfg});
    QCOMPARE(r.Status, 1);
    QCOMPARE(QString::fromLocal8Bit(r.Err), QStringLiteral("varlune-cli: Cannot write %1: %2\n").arg(out, reason));
}

void tst_SerialLogger::readOnlyOutput()
{
    TestFiles files;
    const QString cfg = files.Write("empty.cfg", QByteArray());
    const QString dir = files.Path("ro");
    QVERIFY(QDir().mkpath(dir));
    const QString existing = dir + QStringLiteral("/old.lg2");
    QString reason;
    bool mounted = false;
    if (geteuid() == 0) {
        // A card the kernel remounted read-only: a read-only file system over a file.
        QVERIFY(QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                   QStringLiteral("size=64k"), QStringLiteral("tmpfs"), dir})
                    == 0
                || true);
        mounted = QProcess::execute(QStringLiteral("mountpoint"), {QStringLiteral("-q"), dir}) == 0;
        if (!mounted)
            QSKIP("running as root without the right to mount a read-only file system");
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("S x\r\n");
        f.close();
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), dir}),
                 0);
        reason = QStringLiteral("Read-only file system");
    } else {
        files.Write("ro/old.lg2", "S x\r\n");
        QFile::setPermissions(existing, QFileDevice::ReadOwner);
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        reason = QStringLiteral("Permission denied");
    }
    struct Undo {
        QString Dir;
        bool Mounted;
        ~Undo()
        {
            if (Mounted)
                QProcess::execute(QStringLiteral("umount"), {Dir});
            else
                QFile::setPermissions(Dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    } undo{dir, mounted};
    for (const QString &out : {existing, dir + QStringLiteral("/new.lg2")}) {
        const CliResult r = RunCli({QStringLiteral("log"), QStringLiteral("--device"), files.Path("nothing-here"),
                                    QStringLiteral("--out"), out, QStringLiteral("--config"), cfg});
        QCOMPARE(r.Status, 1);
        QCOMPARE(QString::fromLocal8Bit(r.Err), QStringLiteral("varlune-cli: Cannot write %1: %2\n").arg(out, reason));
    }
}

void tst_SerialLogger::missingConfig()
{
    TestFiles files;
    const CliResult r =
        RunCli({QStringLiteral("log"), QStringLiteral("--device"), files.Path("nothing-here"), QStringLiteral("--out"),
                files.Path("out.lg2"), QStringLiteral("--config"), files.Path("missing.cfg")});
    QCOMPARE(r.Status, 1);
    QCOMPARE(QString::fromLocal8Bit(r.Err),
             QStringLiteral("varlune-cli: %1: No such file or directory\n").arg(files.Path("missing.cfg")));
    QVERIFY(!QFile::exists(files.Path("out.lg2")));
}

void tst_SerialLogger::lostTextAtExitFails()
{
    // The disk refuses the last pending text: the run did not do its work.
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    logger.SetFileSizeLimit(300); // room for the port's lock file, not for the group
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    const QByteArray trace = "D " + QByteArray(200, 'p') + "\r";
    const QByteArray group = "S 01/02/25 10:11:12  84 1 U  97\r" + trace + trace + "F 1\r";
    QVERIFY(pty.Send(group));
    QVERIFY2(logger.WaitForErr(QStringLiteral("File too large")), logger.Err().constData());
    QCOMPARE(logger.Terminate(), 1);
    QCOMPARE(QFileInfo(out).size(), 0); // cut back, never half a group
    QVERIFY2(logger.Err().contains(QStringLiteral("Cannot write %1: File too large; %2 bytes of received text are lost")
                                       .arg(out)
                                       .arg(group.size() + 4)
                                       .toLocal8Bit()),
             logger.Err().constData());
    QVERIFY(logger.Out().endsWith("Channel 4: Up 0 Down 0\n"));
}

void tst_SerialLogger::lowSpaceWarned()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), files.Path("out.lg2"),
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray()),
                          QStringLiteral("--min-free"), QStringLiteral("1000000000")}));
    QVERIFY2(logger.WaitForErr(QStringLiteral("varlune-cli: warning: only ")), logger.Err().constData());
    QVERIFY2(logger.Err().contains("(warned below 1000000000.0 MB)"), logger.Err().constData());
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(logger.Err().count("warning: only "), 1);
}

void tst_SerialLogger::logPerDayAcrossMidnight()
{
    const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    if (!QFileInfo::exists(faketime))
        QSKIP("libfaketime is not installed (Debian package faketime)");
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString pattern = files.Path("river-%Y%m%d.lg2");
    // The PC clock starts 6 s before midnight; the timers' clock is left alone.
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), pattern,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())},
                         QString(),
                         {QStringLiteral("LD_PRELOAD=") + faketime, QStringLiteral("FAKETIME=@2026-12-24 23:59:54"),
                          QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC=1"), QStringLiteral("TZ=UTC"),
                          // A sanitizer build wants its runtime first; the preloaded clock comes before it.
                          QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS")
                              + QStringLiteral(":verify_asan_link_order=0")}));
    const QString before = files.Path("river-20261224.lg2");
    const QString after = files.Path("river-20261225.lg2");
    QVERIFY2(logger.Err().contains(before.toLocal8Bit()), logger.Err().constData());
    const QByteArray a = "S 24/12/26 23:59:55  84 1 U  97\rF 1\r";
    const QByteArray bStart = "S 24/12/26 23:59:56  84 2 U  97\r";
    const QByteArray bEnd = "D AB\rF 2\r";
    const QByteArray c = "S 25/12/26 00:00:02  84 3 U  97\rF 3\r";
    QVERIFY(pty.Send(a + bStart));
    QVERIFY(WaitForFileSize(before, a.size() + 2));
    QTest::qWait(7000); // past midnight on the logger's clock
    QVERIFY(pty.Send(bEnd + c));
    const QByteArray expectedAfter = QByteArray(bStart + bEnd + c).replace("\r", "\r\n");
    QVERIFY2(WaitForFileSize(after, expectedAfter.size()), logger.Err().constData());
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(before), QByteArray(a).replace("\r", "\r\n"));
    // The group that began before midnight is not split: it goes whole to the new day.
    QCOMPARE(ReadAll(after), expectedAfter);
    QVERIFY2(logger.Err().contains("logging to " + after.toLocal8Bit()), logger.Err().constData());
}

void tst_SerialLogger::simulatorFeedsLogger()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    pty.CloseCounterEnd();
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())}));
    QProcess sim;
    sim.start(QStringLiteral(VARLUNE_GENLOG),
              {QStringLiteral("--events"), QStringLiteral("60"), QStringLiteral("--seed"), QStringLiteral("9"),
               QStringLiteral("--max-trace"), QStringLiteral("100"), QStringLiteral("--serial"), pty.CounterEnd(),
               QStringLiteral("--baud"), QStringLiteral("115200")});
    QVERIFY(sim.waitForFinished(60000));
    QCOMPARE(sim.exitCode(), 0);

    TLogGenOptions o;
    o.Seed = 9;
    o.TargetEvents = 60;
    o.MaxTrace = 100;
    o.SevenBit = true;
    const QString expected = files.Path("expected.lg2");
    GenerateLogFile(o, expected.toStdString());
    QVERIFY(WaitForFileSize(out, QFileInfo(expected).size()));
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(out), ReadAll(expected));
}

void tst_SerialLogger::missingDevice()
{
    TestFiles files;
    const CliResult r =
        RunCli({QStringLiteral("log"), QStringLiteral("--device"), files.Path("nothing-here"), QStringLiteral("--out"),
                files.Path("out.lg2"), QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())});
    QCOMPARE(r.Status, 1);
    QVERIFY2(r.Err.contains("nothing-here"), r.Err.constData());
    QVERIFY(!QFile::exists(files.Path("out.lg2")));
}

void tst_SerialLogger::refusedArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("config"); // empty: none
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("port out of range") << QStringList{"--port", "9", "--out", "OUT"} << QByteArray() << 2
                                       << QByteArray("--port needs a number from 1 to 8");
    QTest::newRow("device and port") << QStringList{"--port", "1", "--device", "/dev/null", "--out", "OUT"}
                                     << QByteArray() << 2 << QByteArray("not both");
    QTest::newRow("no log file") << QStringList{} << QByteArray("port : 1\r\n") << 2 << QByteArray("no log file");
    QTest::newRow("unknown argument") << QStringList{"--fast"} << QByteArray() << 2 << QByteArray("--fast");
    QTest::newRow("http without address") << QStringList{"--http", ":9100", "--out", "OUT"} << QByteArray() << 2
                                          << QByteArray("--http needs ADDRESS:PORT");
    QTest::newRow("http host name") << QStringList{"--http", "example.org:80", "--out", "OUT"} << QByteArray() << 2
                                    << QByteArray("not an IP address");
    QTest::newRow("bad line in grph.cfg") << QStringList{"--out", "OUT"} << QByteArray("baud : quick\r\nchan : 2\r\n")
                                          << 1 << QByteArray("'quick' is not a valid integer value");
}

void tst_SerialLogger::refusedArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, config);
    QFETCH(int, status);
    QFETCH(QByteArray, message);
    TestFiles files;
    const QString cfg = config.isEmpty() ? files.Write("empty.cfg", QByteArray()) : files.Write("grph.cfg", config);
    for (QString &a : args)
        if (a == QLatin1String("OUT"))
            a = files.Path("out.lg2");
    const CliResult r =
        RunCli(QStringList{QStringLiteral("log")} + args + QStringList{QStringLiteral("--config"), cfg});
    QCOMPARE(r.Status, status);
    QVERIFY2(r.Err.contains(message), r.Err.constData());
    QVERIFY(!QFile::exists(files.Path("out.lg2")));
    if (!config.isEmpty())
        QCOMPARE(ReadAll(cfg), config); // never rewritten
}

void tst_SerialLogger::picturesPerStartRecord()
{
    TestFiles files;
    QDir().mkpath(files.Path("buffer"));
    QDir().mkpath(files.Path("store"));
    const QString config = files.Write(
        "grph.cfg", CrLf({"port : 1", "baud : 9600", "logfile : ", "chan : 2", "camera : Varlune test pattern",
                          "cameraenabled : Y", "camerabuff : " + files.Path("buffer").toLocal8Bit(),
                          "camerastore : " + files.Path("store").toLocal8Bit()}));
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start(
        {QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out, QStringLiteral("--config"), config},
        QString(), {QStringLiteral("VARLUNE_TEST_CAMERA=1")}));
    // The ring fills first, so that every stored folder gets a whole ring.
    QVERIFY(QTest::qWaitFor([&] { return QDir(files.Path("buffer")).entryList(QDir::Files).size() == 20; }, 15000));
    // Pictures are kept without any window machinery loaded.
    const QByteArray maps = ReadAll(QStringLiteral("/proc/%1/maps").arg(logger.Pid()));
    QVERIFY(maps.contains("libQt6Core"));
    QVERIFY2(!maps.contains("libQt6Gui") && !maps.contains("libQt6Widgets"), "the logger loaded Qt Gui");
    const QByteArray otherChannel = "S 01/02/25 10:11:12  84 1 U  97\rF 1\r";
    const QByteArray pictureChannel = "S 01/02/25 10:11:12  84 2 D  97\rF 2\r";
    QVERIFY(pty.Send(otherChannel + pictureChannel));
    QVERIFY(logger.WaitForOutLines(2));
    QTest::qWait(1100); // folders are named by the second
    QVERIFY(pty.Send(pictureChannel));
    const QDir store(files.Path("store"));
    const auto folders = [&] { return store.entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    const auto full = [&] {
        const QStringList f = folders();
        return f.size() == 2 && QDir(store.filePath(f[0])).entryList(QDir::Files).size() == 20
               && QDir(store.filePath(f[1])).entryList(QDir::Files).size() == 20;
    };
    QVERIFY2(QTest::qWaitFor(full, 15000), qPrintable(folders().join(QLatin1Char(' ')) + logger.Err()));
    QCOMPARE(logger.Terminate(), 0);
    for (const QString &f : folders()) {
        QCOMPARE(f.size(), 12); // yymmddhhnnss
        const QStringList pics = QDir(store.filePath(f)).entryList(QDir::Files, QDir::Name);
        QCOMPARE(pics.first(), QStringLiteral("Image01.bmp"));
        QCOMPARE(pics.last(), QStringLiteral("Image20.bmp"));
        QFile bmp(store.filePath(f + QStringLiteral("/Image01.bmp")));
        QVERIFY(bmp.open(QIODevice::ReadOnly));
        QCOMPARE(bmp.read(2), QByteArray("BM"));
    }
    QCOMPARE(ReadAll(out), QByteArray(otherChannel + pictureChannel + pictureChannel).replace("\r", "\r\n"));
}

void tst_SerialLogger::configFromWorkingDirectory()
{
    // grph.cfg of the current folder names the log file; the headless logger never rewrites it.
    TestFiles files;
    const QByteArray cfg = "LogFile :  " + files.Path("from-config.lg2").toLocal8Bit() + "  \r\nbaud:19200\r\n";
    files.Write("grph.cfg", cfg);
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd()}, files.Path("")));
    QVERIFY(pty.Send("S 01/02/25 10:11:12  84 3 E  97\rF 3\r"));
    QVERIFY(WaitForFileSize(files.Path("from-config.lg2"), 38));
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(files.Path("grph.cfg")), cfg);
    QVERIFY(logger.Out().endsWith("Channel 3: Up 1 Down 0\nChannel 4: Up 0 Down 0\n"));
}

namespace {
// One GET of a path from the logger's monitoring server; the body, or empty.
QByteArray HttpGet(quint16 port, const QByteArray &path)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return {};
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    QElapsedTimer t;
    t.start();
    // Until the whole body is in: the server may keep the connection open.
    const auto complete = [&] {
        const qsizetype end = reply.indexOf("\r\n\r\n");
        const qsizetype at = reply.toLower().indexOf("content-length: ");
        return end >= 0 && at >= 0 && at < end
               && reply.size() - end - 4 >= reply.mid(at + 16, reply.indexOf('\r', at) - at - 16).toLongLong();
    };
    while (!complete() && s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
        s.waitForReadyRead(100);
        reply += s.readAll();
    }
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return complete() && reply.startsWith("HTTP/1.1 200") ? reply.mid(body + 4) : QByteArray();
}
} // namespace

// Under a service manager: READY=1 once logging, watchdog pings from the running loop,
// the counts in STATUS=, the metrics on the address asked for, STOPPING=1 at the end.
void tst_SerialLogger::monitoredAsAService()
{
    TestFiles files;
    const QString config = files.Write("grph.cfg", "port : 1\r\n");
    const QByteArray socketName = QFile::encodeName(files.Path("notify"));
    TNotifySocket manager(socketName);
    QVERIFY(manager.Bound());
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), config, QStringLiteral("--http"),
                          QStringLiteral("127.0.0.1:%1").arg(port)},
                         QString(),
                         {QStringLiteral("NOTIFY_SOCKET=") + QString::fromLocal8Bit(socketName),
                          QStringLiteral("WATCHDOG_USEC=400000")}));
    QList<QByteArray> got = manager.Receive(1100);
    QVERIFY(!got.isEmpty());
    QVERIFY2(got.first().startsWith("READY=1\nSTATUS=Up 0 Down 0"), got.first().constData());
    QVERIFY2(got.count("WATCHDOG=1") >= 4, QByteArray::number(got.count("WATCHDOG=1")));
    QVERIFY(logger.Err().contains(QStringLiteral("monitoring at http://127.0.0.1:%1/").arg(port).toUtf8()));

    QVERIFY(pty.Send("S 01/02/25 10:11:12  84 2 D  97\rF 2\r"));
    QVERIFY(WaitForFileSize(out, 38));
    const QByteArray metrics = HttpGet(port, "/metrics");
    QVERIFY2(metrics.contains("varlune_events_total{channel=\"2\",direction=\"down\"} 1\n"), metrics.constData());
    QVERIFY(metrics.contains("varlune_port_up 1\n"));
    const QByteArray json = HttpGet(port, "/status.json");
    QVERIFY2(json.contains("\"log_file\": \"" + out.toUtf8() + "\""), json.constData());
    // The counts reach the manager's status line within its interval.
    QVERIFY(QTest::qWaitFor(
        [&] {
            got = manager.Receive(100);
            for (const QByteArray &d : got)
                if (d.startsWith("STATUS=Up 0 Down 1"))
                    return true;
            return false;
        },
        8000));
    QCOMPARE(logger.Terminate(), 0);
    got = manager.Receive(200);
    QVERIFY(!got.isEmpty());
    QVERIFY2(got.last().startsWith("STOPPING=1\nSTATUS=Up 0 Down 1"), got.last().constData());
}

namespace {
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}
} // namespace

// An address that cannot be bound at the start (grph.cfg's http line, as the window
// reads it): said, logged meanwhile, served once it is free.
void tst_SerialLogger::monitoringAddressComesLater()
{
    TestFiles files;
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 port = holder.serverPort();
    const QString config = files.Write("grph.cfg", "http : 127.0.0.1:" + QByteArray::number(port) + "\r\n");
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), config}));
    QVERIFY2(logger.WaitForErr(QStringLiteral("monitoring at 127.0.0.1:%1: ").arg(port)), logger.Err().constData());
    QVERIFY2(logger.Err().contains("; trying it again every 30 s"), logger.Err().constData());
    const QByteArray group = Join(FLines, 0, FBoundaries.at(0), "\r");
    QVERIFY(pty.Send(group));
    QVERIFY2(WaitForFileSize(out, Join(FLines, 0, FBoundaries.at(0), "\r\n").size()), logger.Err().constData());
    holder.close();
    QVERIFY2(logger.WaitForErr(QStringLiteral("monitoring at http://127.0.0.1:%1/").arg(port), 40000),
             logger.Err().constData());
    const QByteArray metrics = HttpGet(port, "/metrics");
    QVERIFY2(metrics.contains("varlune_log_writes_total 1\n"), metrics.constData());
    QCOMPARE(logger.Terminate(), 0);
}

// Idle sockets, endless headers and few descriptors: the endpoint still answers and the
// log stays whole. The address given wins over grph.cfg's.
void tst_SerialLogger::endpointCannotBeExhausted()
{
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 1024)
        QSKIP("this test needs 1024 descriptors of its own");
    const rlimit before = own;
    own.rlim_cur = own.rlim_max == RLIM_INFINITY ? 4096 : std::min<rlim_t>(own.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &own);
    TestFiles files;
    const quint16 port = FreePort();
    QVERIFY(port);
    const QString config = files.Write("grph.cfg", "http : 127.0.0.1:1\r\n");
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    logger.SetOpenFilesLimit(256);
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), config, QStringLiteral("--http"),
                          QStringLiteral("127.0.0.1:%1").arg(port)}));
    QVERIFY2(logger.WaitForErr(QStringLiteral("monitoring at http://127.0.0.1:%1/").arg(port)), logger.Err().constData());

    std::vector<std::unique_ptr<QTcpSocket>> idle, endless;
    for (int i = 0; i < 400; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    for (int i = 0; i < 3; ++i) {
        endless.push_back(std::make_unique<QTcpSocket>());
        endless.back()->connectToHost(QHostAddress::LocalHost, port);
        endless.back()->write("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Endless: " + QByteArray(20 << 20, 'a'));
    }
    QVERIFY(pty.SendSplit(FLog, 5, 300));
    QTest::qWait(1200);
    const QByteArray metrics = HttpGet(port, "/metrics");
    QVERIFY2(metrics.contains("varlune_port_up 1\n"), metrics.constData());
    QVERIFY2(WaitForFileSize(out, FLog.size()), logger.Err().constData());
    idle.clear();
    endless.clear();
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(out), FLog);
    QVERIFY2(!logger.Err().contains("Too many open files"), logger.Err().constData());
    setrlimit(RLIMIT_NOFILE, &before);
}

// As systemd runs it with a broken notify socket, then an ssh session closed: the open
// event is written, the counts printed, every line has its priority, the socket said once.
void tst_SerialLogger::hangUpUnderTheJournal()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Write("empty.cfg", QByteArray())},
                         QString(),
                         {QStringLiteral("JOURNAL_STREAM=8:12345"),
                          QStringLiteral("NOTIFY_SOCKET=") + files.Path("no-manager-here"),
                          QStringLiteral("WATCHDOG_USEC=200000")}));
    const QByteArray open = "S 01/02/25 10:11:12  84 1 U  97\rD AB\r";
    QVERIFY(pty.Send(open + "NOISE\r"));
    QVERIFY(logger.WaitForErr(QStringLiteral("a line that is no record dropped")));
    QTest::qWait(600); // watchdog pings fail too: still said once
    QCOMPARE(logger.Stop(SIGHUP), 0);
    QCOMPARE(ReadAll(out), QByteArray("S 01/02/25 10:11:12  84 1 U  97\r\nD AB\r\n"));
    QVERIFY(logger.Out().endsWith("Channel 1: Up 1 Down 0\nChannel 2: Up 0 Down 0\nChannel 3: Up 0 Down 0\n"
                                  "Channel 4: Up 0 Down 0\n"));
    const QList<QByteArray> lines = logger.Err().trimmed().split('\n');
    QVERIFY(lines.size() >= 3);
    static const QRegularExpression priority(QStringLiteral("^<[3-6]>varlune-cli: "));
    for (const QByteArray &l : lines)
        QVERIFY2(priority.match(QString::fromLocal8Bit(l)).hasMatch(), l.constData());
    QCOMPARE(logger.Err().count("NOTIFY_SOCKET"), 1);
    QVERIFY(logger.Err().contains("<4>varlune-cli: warning: a line that is no record dropped"));
}

QTEST_GUILESS_MAIN(tst_SerialLogger)
#include "tst_SerialLogger.moc"
