#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>

#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A service manager's end of the notify protocol: a unix datagram socket bound to a path
// or, starting with '@', an abstract name.
class TNotifySocket {
public:
    // name: a path, or '@' and an abstract name.
    explicit TNotifySocket(const QByteArray &name) : FName(name)
    {
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, name.constData(), size_t(name.size()));
        if (name.startsWith('@'))
            a.sun_path[0] = '\0';
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        FBound = FFd >= 0 && ::bind(FFd, reinterpret_cast<sockaddr *>(&a), len) == 0;
    }
    ~TNotifySocket()
    {
        if (FFd >= 0)
            ::close(FFd);
        if (!FName.startsWith('@'))
            ::unlink(FName.constData());
    }
    bool Bound() const { return FBound; }

    // Datagrams that arrive within timeoutMs, the event loop running meanwhile.
    QList<QByteArray> Receive(int timeoutMs)
    {
        QList<QByteArray> out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 5) == 1) {
                char buf[4096];
                const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
                if (n >= 0)
                    out.append(QByteArray(buf, qsizetype(n)));
            }
        }
        return out;
    }

private:
    QByteArray FName;
    int FFd = -1;
    bool FBound = false;
};
