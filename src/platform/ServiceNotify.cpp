#include "ServiceNotify.h"

#include "Guard.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TServiceNotifier::TServiceNotifier(QObject *parent) : QObject(parent)
{
    const QByteArray name = qgetenv("NOTIFY_SOCKET");
    if (name.isEmpty())
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if ((name[0] != '/' && name[0] != '@') || name.size() >= qsizetype(sizeof addr.sun_path)) {
        FProblem = QStringLiteral("NOTIFY_SOCKET '%1' is neither a path nor an abstract name")
                       .arg(QString::fromLocal8Bit(name));
        return;
    }
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    if (name[0] == '@')
        addr.sun_path[0] = '\0';
    // An abstract name counts its bytes exactly; a path may end in its terminating zero.
    const size_t length = offsetof(sockaddr_un, sun_path) + size_t(name.size()) + (name[0] == '@' ? 0 : 1);
    FAddress = QByteArray(reinterpret_cast<const char *>(&addr), qsizetype(length));
    FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FFd < 0) {
        FProblem = QStringLiteral("NOTIFY_SOCKET: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }

    bool ok = false;
    const qint64 usec = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&ok);
    const QString pid = qEnvironmentVariable("WATCHDOG_PID");
    const bool forUs = pid.isEmpty() || pid.toLongLong() == qint64(::getpid());
    if (ok && usec > 0 && forUs)
        FWatchdogMs = int(qBound(qint64(1), qint64(usec / 2000), qint64(24 * 3600 * 1000)));
    FWatchdog.setInterval(qMax(1, FWatchdogMs));
    FWatchdog.setTimerType(Qt::PreciseTimer);
    connect(&FWatchdog, &QTimer::timeout, this, Guarded([this] { Send("WATCHDOG=1"); }));
    FStatusTimer.setInterval(DefaultStatusIntervalMs);
    connect(&FStatusTimer, &QTimer::timeout, this, Guarded([this] { UpdateStatus(); }));
}

TServiceNotifier::~TServiceNotifier()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TServiceNotifier::Send(const QByteArray &state, QString *why)
{
    if (FFd < 0)
        return false;
    ssize_t n;
    do
        n = ::sendto(FFd, state.constData(), size_t(state.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr *>(FAddress.constData()), socklen_t(FAddress.size()));
    while (n < 0 && errno == EINTR);
    if (n == state.size())
        return true;
    const QString reason = QStringLiteral("NOTIFY_SOCKET: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (why)
        *why = reason;
    if (FProblem.isEmpty())
        FProblem = reason;
    return false;
}

QByteArray TServiceNotifier::StatusLine()
{
    FLastStatus = StatusText ? StatusText() : QString();
    // One line: the protocol separates its fields by line ends.
    QString line = FLastStatus;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "STATUS=" + line.toUtf8();
}

void TServiceNotifier::Ready()
{
    if (FFd < 0)
        return;
    QByteArray state = "READY=1";
    if (StatusText)
        state += '\n' + StatusLine();
    Send(state);
    if (FWatchdogMs > 0) {
        Send("WATCHDOG=1");
        FWatchdog.start();
    }
    if (StatusText)
        FStatusTimer.start();
}

void TServiceNotifier::Stopping()
{
    FWatchdog.stop();
    FStatusTimer.stop();
    if (FFd < 0)
        return;
    QByteArray state = "STOPPING=1";
    if (StatusText)
        state += '\n' + StatusLine();
    Send(state);
}

void TServiceNotifier::UpdateStatus()
{
    if (FFd < 0 || !StatusText)
        return;
    if (StatusText() == FLastStatus)
        return;
    Send(StatusLine());
}
