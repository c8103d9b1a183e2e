#include "platform/MessagePump.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <memory>

// The message pump runs queued work only on the window thread, of a GUI application or
// of a headless one that asks for it, and counts its calls per thread.
class tst_MessagePump : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void headlessPumpsOnlyWhenEnabled();
    void workerThreadNeverPumps();
    void countdownIsPerThread();

private:
    // Queues a call on this (window) thread that sets *ran.
    void queue(bool *ran)
    {
        QMetaObject::invokeMethod(
            this, [ran] { *ran = true; }, Qt::QueuedConnection);
    }
    // Ticks until the queued call ran, at most limit times: how many ticks it took.
    static int tickUntil(const bool &ran, int limit)
    {
        for (int i = 1; i <= limit; ++i) {
            MessagePump::Tick();
            if (ran)
                return i;
        }
        return -1;
    }
};

void tst_MessagePump::init()
{
    MessagePump::SetIntervalMs(0);
}

void tst_MessagePump::cleanup()
{
    MessagePump::SetIntervalMs(25);
    MessagePump::SetEnabled(false);
    QCoreApplication::processEvents(); // what a failed case left queued
}

void tst_MessagePump::headlessPumpsOnlyWhenEnabled()
{
    bool ran = false;
    queue(&ran);
    QCOMPARE(tickUntil(ran, 1000), -1);
    MessagePump::ProcessNow();
    QVERIFY(!ran);
    MessagePump::SetEnabled(true);
    QVERIFY(tickUntil(ran, 64) > 0);
}

void tst_MessagePump::workerThreadNeverPumps()
{
    MessagePump::SetEnabled(true);
    bool ranOnWorker = true;
    std::unique_ptr<QThread> worker(QThread::create([&ranOnWorker] {
        QObject local; // lives on the worker, which has an event dispatcher of its own
        bool ran = false;
        QMetaObject::invokeMethod(
            &local, [&ran] { ran = true; }, Qt::QueuedConnection);
        for (int i = 0; i < 1000; ++i)
            MessagePump::Tick();
        MessagePump::ProcessNow();
        ranOnWorker = ran;
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    QVERIFY(!ranOnWorker);
}

void tst_MessagePump::countdownIsPerThread()
{
    MessagePump::SetEnabled(true);
    bool first = false;
    queue(&first);
    QVERIFY(tickUntil(first, 1000) > 0); // the window's count starts afresh here

    bool second = false;
    queue(&second);
    for (int i = 0; i < 63; ++i)
        MessagePump::Tick();
    QVERIFY(!second);
    std::unique_ptr<QThread> worker(QThread::create([] {
        for (int i = 0; i < 1000; ++i)
            MessagePump::Tick();
    }));
    worker->start();
    QVERIFY(worker->wait(10000));
    MessagePump::Tick(); // the 64th of this thread, whatever the worker counted
    QVERIFY(second);
}

QTEST_GUILESS_MAIN(tst_MessagePump)
#include "tst_MessagePump.moc"
