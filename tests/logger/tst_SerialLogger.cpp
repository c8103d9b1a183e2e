#include "LogGenerator.h"
#include "PtyFixture.h"
#include "logger/CounterStream.h"
#include "support/NotifySocket.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// The headless logger reading a real pseudo-terminal through the serial layer, fed a
// generated log as the counter sends it.
class tst_SerialLogger : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeStream_data();
    void wholeStream();
    void killLeavesCompletedGroups();
    void portTakenAwayLosesNothing();
    void simulatorFeedsLogger();
    void missingDevice();
    void refusedArguments_data();
    void refusedArguments();
    void picturesPerStartRecord();
    void configFromWorkingDirectory();
    void monitoredAsAService();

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
        const qint64 before = sim.Writes();
        const QByteArray l = FLines.at(i) + "\r";
        sim.Receive(l.constData(), l.size());
        if (sim.Writes() != before)
            FBoundaries << i + 1;
    }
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
                          QStringLiteral("--config"), files.Path("none.cfg")}));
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
                          QStringLiteral("--config"), files.Path("none.cfg")}));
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

void tst_SerialLogger::portTakenAwayLosesNothing()
{
    TestFiles files;
    TPtyPair pty(files.Path(""));
    QVERIFY(pty.Start());
    TLoggerProcess logger;
    const QString out = files.Path("out.lg2");
    QVERIFY(logger.Start({QStringLiteral("--device"), pty.LoggerEnd(), QStringLiteral("--out"), out,
                          QStringLiteral("--config"), files.Path("none.cfg")}));
    // A boundary followed by a start record: then the pending text and a partial line
    // are in the logger when the device goes.
    int b = FBoundaries.size() / 3;
    while (!FLines.at(FBoundaries.at(b)).startsWith('S') || FLines.at(FBoundaries.at(b) + 1).size() < 4)
        ++b;
    const int done = FBoundaries.at(b);
    const QByteArray stream = Join(FLines, 0, FLines.size(), "\r");
    const QByteArray head = Join(FLines, 0, done, "\r");
    const QByteArray tail = FLines.at(done) + "\r" + FLines.at(done + 1).left(FLines.at(done + 1).size() / 2);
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

    QVERIFY(pty.SendSplit(stream.mid(head.size() + tail.size()), 6, 300));
    QVERIFY(WaitForFileSize(out, FLog.size()));
    QCOMPARE(logger.Terminate(), 0);
    QCOMPARE(ReadAll(out), FLog);
    QVERIFY(logger.Out().endsWith(ExpectedOut(FLines, FLines.size(), true).right(100)));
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
                          QStringLiteral("--config"), files.Path("none.cfg")}));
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
                files.Path("out.lg2"), QStringLiteral("--config"), files.Path("none.cfg")});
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
    const QString cfg = config.isEmpty() ? files.Path("none.cfg") : files.Write("grph.cfg", config);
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

QTEST_GUILESS_MAIN(tst_SerialLogger)
#include "tst_SerialLogger.moc"
