#include "platform/ServiceNotify.h"
#include "support/NotifySocket.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <unistd.h>

class tst_ServiceNotify : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;

    QByteArray SocketName(const QString &kind)
    {
        if (kind == QLatin1String("abstract"))
            return "@varlune-test-" + QByteArray::number(qint64(::getpid())) + "-" + QByteArray::number(++FCount);
        return QFile::encodeName(FDir.filePath(QStringLiteral("notify%1").arg(++FCount)));
    }
    int FCount = 0;

private slots:
    void init()
    {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    }

    void nothingWithoutTheVariable()
    {
        TServiceNotifier n;
        QVERIFY(!n.Enabled());
        QVERIFY(n.Problem().isEmpty());
        QVERIFY(!n.Send("READY=1"));
        n.Ready(); // no harm done
        QCOMPARE(n.WatchdogIntervalMs(), 0);
    }

    void readyWatchdogAndStatus_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("path") << QStringLiteral("path");
        QTest::newRow("abstract name") << QStringLiteral("abstract");
    }
    void readyWatchdogAndStatus()
    {
        QFETCH(QString, kind);
        const QByteArray name = SocketName(kind);
        TNotifySocket manager(name);
        QVERIFY(manager.Bound());
        qputenv("NOTIFY_SOCKET", name);
        qputenv("WATCHDOG_USEC", "200000");
        TServiceNotifier n;
        QVERIFY(n.Enabled());
        QCOMPARE(n.WatchdogIntervalMs(), 100);
        int up = 3;
        n.StatusText = [&] { return QStringLiteral("Up %1 Down 1").arg(up); };
        n.SetStatusInterval(50);
        n.Ready();
        QList<QByteArray> got = manager.Receive(550);
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first(), QByteArray("READY=1\nSTATUS=Up 3 Down 1"));
        const qsizetype pings = got.count("WATCHDOG=1");
        // One at once, then one every 100 ms while the loop runs.
        QVERIFY2(pings >= 4 && pings <= 8, QByteArray::number(pings));
        QVERIFY(!got.contains("STATUS=Up 3 Down 1")); // unchanged: not sent again

        up = 4;
        got = manager.Receive(300);
        QCOMPARE(got.count("STATUS=Up 4 Down 1"), 1);

        n.Stopping();
        got = manager.Receive(250);
        QCOMPARE(got, QList<QByteArray>{"STOPPING=1\nSTATUS=Up 4 Down 1"});
    }

    // A watchdog meant for another process, or none asked for: no pings.
    void watchdogOnlyForThisProcess_data()
    {
        QTest::addColumn<QByteArray>("usec");
        QTest::addColumn<QByteArray>("pid");
        QTest::newRow("another process") << QByteArray("100000") << QByteArray::number(qint64(::getpid()) + 1);
        QTest::newRow("no interval") << QByteArray() << QByteArray();
        QTest::newRow("not a number") << QByteArray("soon") << QByteArray();
    }
    void watchdogOnlyForThisProcess()
    {
        QFETCH(QByteArray, usec);
        QFETCH(QByteArray, pid);
        const QByteArray name = SocketName(QStringLiteral("path"));
        TNotifySocket manager(name);
        QVERIFY(manager.Bound());
        qputenv("NOTIFY_SOCKET", name);
        if (!usec.isEmpty())
            qputenv("WATCHDOG_USEC", usec);
        if (!pid.isEmpty())
            qputenv("WATCHDOG_PID", pid);
        TServiceNotifier n;
        QCOMPARE(n.WatchdogIntervalMs(), 0);
        n.Ready();
        QCOMPARE(manager.Receive(300), QList<QByteArray>{"READY=1"});
    }

    void badSocketNamesAreSaid_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("relative") << QByteArray("notify");
        QTest::newRow("too long") << QByteArray("/" + QByteArray(200, 'x'));
    }
    void badSocketNamesAreSaid()
    {
        QFETCH(QByteArray, name);
        qputenv("NOTIFY_SOCKET", name);
        TServiceNotifier n;
        QVERIFY(!n.Enabled());
        QVERIFY(n.Problem().contains(QLatin1String("NOTIFY_SOCKET")));
    }

    // A manager that reads nothing fills its queue; the sender drops pings, never waits.
    void managerThatReadsNothingDoesNotStall()
    {
        const QByteArray name = SocketName(QStringLiteral("path"));
        TNotifySocket manager(name);
        QVERIFY(manager.Bound());
        qputenv("NOTIFY_SOCKET", name);
        TServiceNotifier n;
        int refused = 0;
        for (int i = 0; i < 2000 && refused == 0; ++i)
            refused += !n.Send("WATCHDOG=1");
        QCOMPARE(refused, 1);
        QVERIFY2(n.Problem().contains(QString::fromLocal8Bit(std::strerror(EAGAIN))), qPrintable(n.Problem()));
        QVERIFY(!manager.Receive(50).isEmpty());
    }

    // A manager that went away: the send fails with the system's reason, once noted.
    void managerGone()
    {
        const QByteArray name = SocketName(QStringLiteral("path"));
        qputenv("NOTIFY_SOCKET", name);
        TServiceNotifier n;
        QVERIFY(n.Enabled());
        QString why;
        QVERIFY(!n.Send("READY=1", &why));
        QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(why));
        QCOMPARE(n.Problem(), why);
    }
};

QTEST_GUILESS_MAIN(tst_ServiceNotify)
#include "tst_ServiceNotify.moc"
