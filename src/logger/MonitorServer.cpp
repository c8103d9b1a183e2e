#include "MonitorServer.h"

#include "platform/Guard.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>

namespace {
using TStatus = QHttpServerResponder::StatusCode;
}

TMonitorServer::TMonitorServer(QObject *parent) : QAbstractHttpServer(parent)
{
    FDayTimer.setInterval(1000);
    connect(&FDayTimer, &QTimer::timeout, this, Guarded([this] { Tick(); }));
}

bool TMonitorServer::Listen(const QHostAddress &address, quint16 port, QString &why)
{
    auto *tcp = new QTcpServer(this);
    if (!tcp->listen(address, port)) {
        why = tcp->errorString();
        delete tcp;
        return false;
    }
    bind(tcp);
    FAddress = address;
    FPort = tcp->serverPort();
    FListening = true;
    Tick();
    FDayTimer.start();
    return true;
}

void TMonitorServer::Close()
{
    FDayTimer.stop();
    for (QTcpServer *s : servers()) {
        s->close();
        s->deleteLater();
    }
    FListening = false;
}

QString TMonitorServer::Url() const
{
    const QString host = FAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(FAddress.toString())
                             : FAddress.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(FPort);
}

void TMonitorServer::Tick()
{
    if (Snapshot)
        FToday.Update(Snapshot(), QDate::currentDate());
}

bool TMonitorServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString path = request.url().path();
    const bool known =
        path == QLatin1String("/") || path == QLatin1String("/metrics") || path == QLatin1String("/status.json");
    if (!known) {
        responder.write(QByteArray("not found\n"),
                        {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
                        TStatus::NotFound);
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        responder.write(
            QByteArray("only GET is served here\n"),
            {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET"}, {"Cache-Control", "no-store"}},
            TStatus::MethodNotAllowed);
        return true;
    }
    const TLoggerStatus status = Snapshot ? Snapshot() : TLoggerStatus();
    FToday.Update(status, QDate::currentDate());
    if (path == QLatin1String("/metrics")) {
        responder.write(MetricsText(status),
                        {{"Content-Type", "text/plain; version=0.0.4; charset=utf-8"}, {"Cache-Control", "no-store"}},
                        TStatus::Ok);
    } else if (path == QLatin1String("/status.json")) {
        responder.write(StatusJson(status, FToday),
                        {{"Content-Type", "application/json"},
                         {"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"}},
                        TStatus::Ok);
    } else {
        // The page runs no script and loads nothing: stream text in it can only be text.
        responder.write(StatusPage(status, FToday),
                        {{"Content-Type", "text/html; charset=utf-8"},
                         {"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"}},
                        TStatus::Ok);
    }
    return true;
}

void TMonitorServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(TStatus::NotFound);
}
