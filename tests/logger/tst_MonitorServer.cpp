#include "logger/CounterStream.h"
#include "logger/MonitorServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <cmath>

// The monitoring endpoints on a real server on the loopback: the metrics through
// promtool, the JSON, the page in a headless chromium, methods and paths refused.
class tst_MonitorServer : public QObject {
    Q_OBJECT

    struct TReply {
        int Status = 0;
        QByteArray Body;
        QByteArray ContentType;
        QByteArray Allow;
    };

    // Runs program with the event loop going (the server answers from it); bounded.
    static bool Run(const QString &program, const QStringList &args, const QByteArray &input, QByteArray &out,
                    int timeoutMs = 30000)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted(5000))
            return false;
        p.write(input);
        p.closeWriteChannel();
        if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        out = p.readAllStandardOutput() + p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    TReply Request(const QByteArray &method, const QString &path)
    {
        QNetworkRequest r(QUrl(FServer->Url()).resolved(QUrl(path)));
        QNetworkReply *reply = FNet.sendCustomRequest(r, method);
        TReply out;
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) {
            reply->abort();
        } else {
            out.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            out.Body = reply->readAll();
            out.ContentType = reply->rawHeader("Content-Type");
            out.Allow = reply->rawHeader("Allow");
        }
        reply->deleteLater();
        return out;
    }

    // Sends raw bytes and gathers what comes back until the server closes or waitMs pass.
    QByteArray Raw(const QByteArray &bytes, int waitMs = 3000, bool *closed = nullptr)
    {
        QTcpSocket sock;
        sock.connectToHost(QHostAddress::LocalHost, FServer->ServerPort());
        if (!QTest::qWaitFor([&] { return sock.state() == QAbstractSocket::ConnectedState; }, 5000))
            return QByteArray();
        sock.write(bytes);
        QByteArray got;
        const bool ended = QTest::qWaitFor(
            [&] {
                got += sock.readAll();
                return sock.state() == QAbstractSocket::UnconnectedState;
            },
            waitMs);
        got += sock.readAll();
        if (closed)
            *closed = ended;
        return got;
    }

    QTemporaryDir FDir;
    QNetworkAccessManager FNet;
    TCounterStream FStream;
    TMonitorServer *FServer = nullptr;
    TLoggerStatus FExtra; // what the port and camera owner adds

    static constexpr char kMarkup[] = "<b>bold</b><script>document.title='owned'</script>";

private slots:
    void initTestCase()
    {
        // Two Up on channel 1, one Down on channel 3; the second record carries markup and
        // a terminal escape, as a damaged line could.
        const QByteArray stream = QByteArray("S 01/02/25 10:11:12  84 1 U  97\rF 1\r")
                                  + "S 01/02/25 10:11:13  84 1 U  97" + kMarkup
                                  + "\x1b]0;t\a\rF 1\rS 01/02/25 10:11:14  84 3 D  97\rF 3\r";
        FStream.SetLogFileName(FDir.filePath(QStringLiteral("river.lg2")));
        FStream.Receive(stream.constData(), stream.size());
        QCOMPARE(FStream.UpCount(1), 2);
        // The writer thread takes the groups to the disk; the metrics below see them written.
        QTRY_COMPARE_WITH_TIMEOUT(FStream.Status().PendingBytes, qint64(0), 10000);
        FExtra.PortUp = true;
        FExtra.PortDevice = QStringLiteral("/dev/ttyUSB0");
        FExtra.CameraName = QStringLiteral("Front <Camera>");
        FServer = new TMonitorServer(this);
        FServer->Snapshot = [this] {
            TLoggerStatus s = FStream.Status();
            s.PortUp = FExtra.PortUp;
            s.PortDevice = FExtra.PortDevice;
            s.CameraName = FExtra.CameraName;
            s.CameraLosses = 2;
            s.DiskFreeBytes = -1; // the writer measures it when it gets to it: unknown here
            return s;
        };
        QString why;
        QVERIFY2(FServer->Listen(QHostAddress::LocalHost, 0, why), qPrintable(why));
        QVERIFY(FServer->Url().startsWith(QLatin1String("http://127.0.0.1:")));
        // Only where it was told.
        QCOMPARE(FServer->ServerAddress(), QHostAddress(QHostAddress::LocalHost));
    }

    void metricsPassPromtool()
    {
        const TReply r = Request("GET", QStringLiteral("/metrics"));
        QCOMPARE(r.Status, 200);
        QVERIFY(r.ContentType.startsWith("text/plain; version=0.0.4"));
        for (const char *line : {"varlune_events_total{channel=\"1\",direction=\"up\"} 2\n",
                                 "varlune_events_total{channel=\"3\",direction=\"down\"} 1\n",
                                 "varlune_events_total{channel=\"4\",direction=\"up\"} 0\n", "varlune_port_up 1\n",
                                 "varlune_camera_up 0\n", "varlune_camera_losses_total 2\n",
                                 "varlune_pending_bytes 0\n", "varlune_disk_free_bytes NaN\n"})
            QVERIFY2(r.Body.contains(line), line);
        for (const char *name :
             {"varlune_events_total", "varlune_port_up", "varlune_camera_up", "varlune_last_byte_timestamp_seconds",
              "varlune_last_event_timestamp_seconds", "varlune_pending_bytes", "varlune_log_bytes",
              "varlune_disk_free_bytes", "varlune_dropped_bytes_total", "varlune_clock_offset_seconds"}) {
            QVERIFY2(r.Body.contains(QByteArray("# HELP ") + name + ' '), name);
            QVERIFY2(r.Body.contains(QByteArray("# TYPE ") + name + ' '), name);
        }
        const QRegularExpression last(QStringLiteral("\nvarlune_last_event_timestamp_seconds ([0-9.]+)\n"));
        const auto m = last.match(QString::fromUtf8(r.Body));
        QVERIFY(m.hasMatch());
        QVERIFY(qAbs(m.captured(1).toDouble() - double(QDateTime::currentMSecsSinceEpoch()) / 1000) < 60);

        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (Debian package prometheus)");
        QByteArray said;
        QVERIFY2(Run(promtool, {QStringLiteral("check"), QStringLiteral("metrics")}, r.Body, said), said.constData());
        // promtool itself finds faults: a counter without _total fails.
        QVERIFY(!Run(promtool, {QStringLiteral("check"), QStringLiteral("metrics")},
                     "# HELP varlune_x Bad.\n# TYPE varlune_x counter\nvarlune_x 1\n", said));
    }

    void statusJsonHasTheSameFacts()
    {
        const TReply r = Request("GET", QStringLiteral("/status.json"));
        QCOMPARE(r.Status, 200);
        QCOMPARE(r.ContentType, QByteArray("application/json"));
        QJsonParseError e;
        const QJsonObject o = QJsonDocument::fromJson(r.Body, &e).object();
        QCOMPARE(e.error, QJsonParseError::NoError);
        const QJsonArray ch = o.value(QStringLiteral("channels")).toArray();
        QCOMPARE(ch.size(), 4);
        QCOMPARE(ch[0].toObject().value(QStringLiteral("up")).toInt(), 2);
        QCOMPARE(ch[0].toObject().value(QStringLiteral("up_today")).toInt(), 0); // dated 2025: not today
        QCOMPARE(ch[2].toObject().value(QStringLiteral("down")).toInt(), 1);
        QCOMPARE(o.value(QStringLiteral("port")).toObject().value(QStringLiteral("up")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("camera")).toObject().value(QStringLiteral("losses")).toInt(), 2);
        QVERIFY(o.value(QStringLiteral("disk_free_bytes")).isNull());
        const QJsonArray recent = o.value(QStringLiteral("recent_events")).toArray();
        QCOMPARE(recent.size(), 3);
        QVERIFY(recent[1].toString().contains(QLatin1String(kMarkup)));
        // The counter's clock (1 February 2025) against the PC clock.
        const double offset = o.value(QStringLiteral("clock_offset_seconds")).toDouble();
        const double expected = double(QDateTime(QDate(2025, 2, 1), QTime(10, 11, 14)).toSecsSinceEpoch()
                                       - QDateTime::currentSecsSinceEpoch());
        QVERIFY2(std::abs(offset - expected) < 120, qPrintable(QString::number(offset)));
    }

    void onlyGetOnKnownPaths_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("POST metrics") << QByteArray("POST") << QStringLiteral("/metrics") << 405;
        QTest::newRow("PUT page") << QByteArray("PUT") << QStringLiteral("/") << 405;
        QTest::newRow("DELETE json") << QByteArray("DELETE") << QStringLiteral("/status.json") << 405;
        QTest::newRow("unknown path") << QByteArray("GET") << QStringLiteral("/etc/passwd") << 404;
        QTest::newRow("dotted path") << QByteArray("GET") << QStringLiteral("/../grph.cfg") << 404;
    }
    void onlyGetOnKnownPaths()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        const TReply r = Request(method, path);
        QCOMPARE(r.Status, status);
        if (status == 405)
            QCOMPARE(r.Allow, QByteArray("GET, HEAD"));
        QVERIFY(!r.Body.contains("varlune_"));
    }

    // The page as a browser builds it: the counts in their cells, the stream's markup as
    // text, no script run, no element made from it.
    void pageInAHeadlessBrowser()
    {
        const TReply r = Request("GET", QStringLiteral("/"));
        QCOMPARE(r.Status, 200);
        QVERIFY(r.ContentType.startsWith("text/html"));
        QVERIFY(r.Body.contains("<meta http-equiv=\"refresh\""));
        QVERIFY(r.Body.contains("&lt;script&gt;"));
        QVERIFY(!r.Body.contains("<script"));

        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (chromium.isEmpty())
            QSKIP("chromium is not installed (Debian package chromium)");
        QTemporaryDir profile;
        QByteArray dom;
        QVERIFY2(
            Run(chromium,
                {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                 QStringLiteral("--user-data-dir=") + profile.path(), QStringLiteral("--dump-dom"), FServer->Url()},
                QByteArray(), dom, 45000),
            dom.right(2000).constData());
        const QString page = QString::fromUtf8(dom);
        QVERIFY2(page.contains(QLatin1String("<title>Brenmoor Varlune logger</title>")), qPrintable(page.left(500)));
        const QRegularExpression row(
            QStringLiteral("<tr id=\"channel(\\d)\"><td>Channel \\d</td><td class=\"n\">(\\d+)</td>"
                           "<td class=\"n\">(\\d+)</td><td class=\"n\">(\\d+)</td>"
                           "<td class=\"n\">(\\d+)</td></tr>"));
        QStringList counts;
        for (auto it = row.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            counts << m.capturedTexts().mid(1).join(QLatin1Char(' '));
        }
        QCOMPARE(counts, (QStringList{"1 0 0 2 0", "2 0 0 0 0", "3 0 0 0 1", "4 0 0 0 0"}));
        QVERIFY(page.contains(QLatin1String("<td id=\"port\">/dev/ttyUSB0: up</td>")));
        QVERIFY(page.contains(QLatin1String("Front &lt;Camera&gt;: down")));
        QVERIFY(page.contains(QLatin1String(
            "97&lt;b&gt;bold&lt;/b&gt;&lt;script&gt;document.title='owned'&lt;/script&gt;\\x1b]0;t\\x07")));
        QVERIFY(!page.contains(QLatin1String("<b>")));
        QVERIFY(!page.contains(QLatin1String("<script")));
        QVERIFY(!page.contains(QLatin1String("owned</title>")));
    }

    // HTTP as clients speak it: kept connections, a close asked for, 1.0, HEAD, bodies
    // and upgrades, headers beyond the limit.
    void protocol_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses"); // of the answers, in order
        QTest::addColumn<bool>("closes");         // the server ends the connection
        QTest::addColumn<bool>("bodies");         // the metrics' text comes with them
        const QByteArray get = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
        QTest::newRow("two requests on one connection")
            << get + "\r\n" + get + "\r\n" << QList<int>{200, 200} << false << true;
        QTest::newRow("Connection: close obeyed")
            << get + "Connection: close\r\n\r\n" + get + "\r\n" << QList<int>{200} << true << true;
        QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /metrics HTTP/1.0\r\n\r\n") << QList<int>{200} << true
                                         << true;
        QTest::newRow("HEAD: no body, the next answer clean")
            << QByteArray("HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\nHEAD / HTTP/1.1\r\nHost: x\r\n\r\n")
            << QList<int>{200, 200} << false << false;
        QTest::newRow("a body refused before it is read")
            << QByteArray("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\nabc")
            << QList<int>{405} << true << false;
        QTest::newRow("a GET with a body") << get + "Content-Length: 5\r\n\r\nhello" << QList<int>{413} << true
                                           << false;
        QTest::newRow("upgrade answered as a plain request")
            << get + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n\r\n"
            << QList<int>{200} << false << true;
        QTest::newRow("header of 7 KiB taken") << get + "X-Pad: " + QByteArray(7 * 1024, 'p') + "\r\n\r\n"
                                               << QList<int>{200} << false << true;
        QTest::newRow("header of 64 KiB refused")
            << get + "X-Pad: " + QByteArray(64 * 1024, 'p') + "\r\n\r\n" << QList<int>{431} << true << false;
    }
    void protocol()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, closes);
        QFETCH(bool, bodies);
        bool closed = false;
        const QByteArray got = Raw(request, closes ? 5000 : 1500, &closed);
        QList<int> seen;
        static const QRegularExpression status(QStringLiteral("HTTP/1\\.[01] (\\d{3}) "));
        for (auto it = status.globalMatch(QString::fromLatin1(got)); it.hasNext();)
            seen << it.next().captured(1).toInt();
        QCOMPARE(seen, statuses);
        QCOMPARE(closed, closes);
        QCOMPARE(got.contains("# HELP varlune_"), bodies);
        QVERIFY(!got.contains("Upgrade: websocket"));
    }

    // A client that sends its request a byte a second never holds a connection for good:
    // it has RequestSeconds for the request, however busy it keeps the line.
    void slowClientCutOff()
    {
        QTcpSocket sock;
        sock.connectToHost(QHostAddress::LocalHost, FServer->ServerPort());
        QVERIFY(QTest::qWaitFor([&] { return sock.state() == QAbstractSocket::ConnectedState; }, 5000));
        sock.write("GET /metrics HTTP/1.1\r\nX-Slow: ");
        int sent = 0;
        const bool cut = QTest::qWaitFor(
            [&] {
                if (sock.state() != QAbstractSocket::ConnectedState)
                    return true;
                sock.write("s");
                ++sent;
                QTest::qWait(900);
                return false;
            },
            (TMonitorServer::RequestSeconds + 5) * 1000);
        QVERIFY2(cut, qPrintable(QString::number(sent)));
        QVERIFY(sent >= TMonitorServer::RequestSeconds - 2); // it was sending all along
        QVERIFY(!sock.readAll().contains("200 OK"));
        // The endpoint itself answers as before.
        QCOMPARE(Request("GET", QStringLiteral("/metrics")).Status, 200);
    }

    // Connections that send nothing give way; the endpoint answers all the same.
    void idleConnectionsGiveWay()
    {
        QList<QTcpSocket *> idle;
        for (int i = 0; i < 2 * TMonitorServer::MaxConnections; ++i) {
            auto *s = new QTcpSocket(this);
            s->connectToHost(QHostAddress::LocalHost, FServer->ServerPort());
            idle << s;
        }
        QTRY_VERIFY_WITH_TIMEOUT(FServer->Connections() > 0, 5000);
        QTest::qWait(100);
        QVERIFY(FServer->Connections() <= TMonitorServer::MaxConnections);
        QTest::qWait(300); // they have said nothing for a while now
        const TReply r = Request("GET", QStringLiteral("/metrics"));
        QCOMPARE(r.Status, 200);
        QVERIFY(FServer->Connections() <= TMonitorServer::MaxConnections);
        qDeleteAll(idle);
        QTRY_VERIFY_WITH_TIMEOUT(FServer->Connections() <= 1, 5000);
    }

    void listenAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: refused
        QTest::addColumn<int>("port");
        QTest::newRow("ipv4") << "127.0.0.1:9100"
                              << "127.0.0.1" << 9100;
        QTest::newRow("any ipv4") << "0.0.0.0:80"
                                  << "0.0.0.0" << 80;
        QTest::newRow("ipv6") << "[::1]:9100"
                              << "::1" << 9100;
        QTest::newRow("localhost") << "localhost:9100"
                                   << "127.0.0.1" << 9100;
        QTest::newRow("no address") << ":9100"
                                    << "" << 0;
        QTest::newRow("no port") << "127.0.0.1"
                                 << "" << 0;
        QTest::newRow("port 0") << "127.0.0.1:0"
                                << "" << 0;
        QTest::newRow("port too big") << "127.0.0.1:65536"
                                      << "" << 0;
        QTest::newRow("host name") << "example.org:9100"
                                   << "" << 0;
        QTest::newRow("ipv6 without brackets") << "::1:9100"
                                               << "" << 0;
    }
    void listenAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(int, port);
        QHostAddress a;
        quint16 p = 0;
        QString why;
        QCOMPARE(ParseListenAddress(text, a, p, why), !address.isEmpty());
        if (address.isEmpty()) {
            QVERIFY(!why.isEmpty());
            return;
        }
        QCOMPARE(a, QHostAddress(address));
        QCOMPARE(int(p), port);
    }

    void addressInUseIsSaid()
    {
        TMonitorServer other;
        QString why;
        const quint16 taken = FServer->ServerPort();
        QVERIFY(!other.Listen(QHostAddress::LocalHost, taken, why));
        QVERIFY2(why.contains(QLatin1String("in use"), Qt::CaseInsensitive), qPrintable(why));
        QVERIFY(!other.Listening());
    }

    // What the office needs to see, on a status of its own: station, version, times with
    // zone and age, the port down since, the clock offset marked when it is far out.
    void pageShowsTheStation()
    {
        TLoggerStatus s;
        s.Station = QStringLiteral("river <north>");
        s.Version = QStringLiteral("9.8.7");
        const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);
        s.StartTime = now.addSecs(-3 * 3600);
        s.PortDevice = QStringLiteral("/dev/ttyUSB0");
        s.PortDownSince = now.addSecs(-90);
        s.PortLosses = 2;
        s.HasClockOffset = true;
        s.ClockOffsetSeconds = 3600;
        s.TimeSync = TLoggerStatus::TTimeSync::Synchronized;
        s.TodayUp[1] = 7;
        const QString page = QString::fromUtf8(StatusPage(s, 5, now));
        QVERIFY(page.contains(QLatin1String("<td id=\"station\">river &lt;north&gt;</td>")));
        QVERIFY(page.contains(QLatin1String("<td id=\"version\">9.8.7</td>")));
        QVERIFY2(page.contains(QLatin1String("<td id=\"start\">2026-06-01 09:00:00 UTC (3 h ago)</td>")),
                 qPrintable(page));
        QVERIFY(page.contains(QLatin1String("<td id=\"portdown\" class=\"down\">2026-06-01 11:58:30 UTC (90 s ago)</td>")));
        QVERIFY(page.contains(QLatin1String("<td id=\"clock\" class=\"down\">3600 s from the PC's")));
        QVERIFY(page.contains(QLatin1String("<tr id=\"channel2\"><td>Channel 2</td><td class=\"n\">7</td>")));
        s.ClockOffsetSeconds = 4;
        QVERIFY(QString::fromUtf8(StatusPage(s, 5, now)).contains(QLatin1String("<td id=\"clock\">4 s from the PC's")));
        const QByteArray metrics = MetricsText(s);
        for (const char *line : {"varlune_build_info{version=\"9.8.7\",station=\"river <north>\"} 1\n",
                                 "varlune_port_losses_total 2\n", "varlune_port_down_since_seconds 1780315110.000\n",
                                 "process_start_time_seconds 1780304400.000\n", "varlune_clock_synchronized 1\n",
                                 "varlune_camera_configured 0\n", "varlune_last_picture_timestamp_seconds NaN\n"})
            QVERIFY2(metrics.contains(line), line);
        s.Station = QStringLiteral("a\"b\\c");
        QVERIFY(MetricsText(s).contains("station=\"a\\\"b\\\\c\"} 1\n"));
    }
};

QTEST_GUILESS_MAIN(tst_MonitorServer)
#include "tst_MonitorServer.moc"
