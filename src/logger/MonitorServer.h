#pragma once

#include "LoggerStatus.h"
#include "MonitorPages.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QTimer>
#include <functional>

// The logger's monitoring over HTTP: GET /metrics (Prometheus), /status.json and / (a
// page that reloads itself); any other method is refused with 405, any other path with
// 404. It listens only on the address it is given and serves nothing but the status.
class TMonitorServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit TMonitorServer(QObject *parent = nullptr);

    // The status at the moment of a request; required before Listen.
    std::function<TLoggerStatus()> Snapshot;

    // False with the system's reason when the address cannot be bound.
    bool Listen(const QHostAddress &address, quint16 port, QString &why);
    void Close();
    bool Listening() const { return FListening; }
    // The URL of the page, http://ADDR:PORT/.
    QString Url() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void Tick();

    QTimer FDayTimer; // keeps the day's counts right while nobody asks
    TDailyCounts FToday;
    QHostAddress FAddress;
    quint16 FPort = 0;
    bool FListening = false;
};
