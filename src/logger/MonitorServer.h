#pragma once

#include "LoggerStatus.h"
#include "MonitorPages.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <functional>

class QSocketNotifier;
struct MHD_Daemon;
struct MHD_Connection;

// The logger's monitoring over HTTP: GET or HEAD of /metrics (Prometheus), /status.json
// and / (a page that reloads itself); any other method is refused with 405, any other
// path with 404, a request with a body with 413. It listens only on the address it is
// given and serves nothing but the status.
//
// It cannot be exhausted: at most MaxConnections at once (when full, the oldest that has
// not sent its request makes room for a new one, else the new one is closed at once), RequestSeconds
// to send a request, HeaderBytes of header, keep-alive and "Connection: close" as HTTP/1.1
// and 1.0 say, upgrades answered as plain requests. It never takes the descriptors the
// log needs: it keeps FdReserve of the soft limit free. All of it runs in the thread's
// event loop (libmicrohttpd driven from it), so the status is read where it is made.
class TMonitorServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxConnections = 64;
    static constexpr int RequestSeconds = 10;
    static constexpr int HeaderBytes = 8 * 1024;
    static constexpr int FdReserve = 64;

    explicit TMonitorServer(QObject *parent = nullptr);
    ~TMonitorServer() override;

    // The status at the moment of a request; required before Listen.
    std::function<TLoggerStatus()> Snapshot;

    // False with the system's reason when the address cannot be bound.
    bool Listen(const QHostAddress &address, quint16 port, QString &why);
    void Close();
    bool Listening() const { return FListenFd >= 0; }
    QHostAddress ServerAddress() const { return FAddress; }
    quint16 ServerPort() const { return FPort; }
    // The URL of the page, http://ADDR:PORT/.
    QString Url() const;
    // Connections open now.
    int Connections() const { return int(FConnections.size()); }

    // For libmicrohttpd's callbacks.
    struct TConn {
        int Fd = -1;
        bool InRequest = false; // its request head has come
        bool Evicted = false;
        QElapsedTimer Waiting; // since it began to wait for a request
    };
    int Answer(MHD_Connection *connection, const char *url, const char *method, const char *version,
               const char *uploadData, size_t *uploadSize, void **context);
    void Connected(MHD_Connection *connection, void **socketContext);
    void Disconnected(void **socketContext);
    void Completed(MHD_Connection *connection);

private:
    void Accept();
    void Run();
    bool MakeRoom();
    int Budget() const;

    QTimer FRunTimer; // libmicrohttpd's own timeouts
    QTimer FReaper;   // requests that take too long to come
    QHostAddress FAddress;
    quint16 FPort = 0;
    int FListenFd = -1;
    MHD_Daemon *FDaemon = nullptr;
    QSocketNotifier *FListenNotifier = nullptr;
    QSocketNotifier *FPollNotifier = nullptr;
    QHash<TConn *, MHD_Connection *> FConnections;
    bool FRunning = false;
};
