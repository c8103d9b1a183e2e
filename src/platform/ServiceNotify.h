#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// The service manager's notify protocol (systemd's Type=notify): state lines sent as
// datagrams to the unix socket NOTIFY_SOCKET names, a path or, starting with '@', an
// abstract name. Without NOTIFY_SOCKET nothing is sent. While the watchdog is asked for
// (WATCHDOG_USEC, and WATCHDOG_PID when it names this process), WATCHDOG=1 goes out at
// half that interval from a timer, so only an event loop that runs keeps the service alive.
class TServiceNotifier : public QObject {
    Q_OBJECT
public:
    explicit TServiceNotifier(QObject *parent = nullptr);
    ~TServiceNotifier() override;

    bool Enabled() const { return FFd >= 0; }
    // Milliseconds between watchdog pings; 0 when no watchdog is asked for.
    int WatchdogIntervalMs() const { return FWatchdogMs; }

    // "READY=1" with the status line, then the watchdog and the status updates start.
    void Ready();
    // "STOPPING=1" with the status line; the timers stop.
    void Stopping();
    // Sends "STATUS=" with StatusText() now when it changed since the last one sent.
    void UpdateStatus();
    // One datagram of "KEY=value" lines; false when it could not be sent (the reason in why).
    // Never waits: a manager that reads nothing must not stall the caller's event loop.
    bool Send(const QByteArray &state, QString *why = nullptr);

    // The one-line status (the counts); asked at Ready and every StatusInterval ms.
    std::function<QString()> StatusText;
    static constexpr int DefaultStatusIntervalMs = 5000;
    int StatusInterval() const { return FStatusTimer.interval(); }
    void SetStatusInterval(int ms) { FStatusTimer.setInterval(ms); }

    // What went wrong with the socket, once, for the caller to say; empty when nothing did.
    QString Problem() const { return FProblem; }

private:
    QByteArray StatusLine();

    int FFd = -1;
    QByteArray FAddress; // a sockaddr_un, as long as it needs to be
    int FWatchdogMs = 0;
    QTimer FWatchdog;
    QTimer FStatusTimer;
    QString FLastStatus;
    QString FProblem;
};
