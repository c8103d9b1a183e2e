#include "MonitorServer.h"

#include "platform/Guard.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The pool holds the request head and the response's head; the body is apart.
constexpr size_t PoolBytes = TMonitorServer::HeaderBytes + 4096;
constexpr int MostClosing = 16; // connections shut down and not yet closed: no more make room

MHD_Result AnswerCb(void *cls, MHD_Connection *c, const char *url, const char *method, const char *version,
                    const char *data, size_t *size, void **context)
{
    return MHD_Result(static_cast<TMonitorServer *>(cls)->Answer(c, url, method, version, data, size, context));
}

void NotifyCb(void *cls, MHD_Connection *c, void **socketContext, MHD_ConnectionNotificationCode code)
{
    auto *self = static_cast<TMonitorServer *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        self->Connected(c, socketContext);
    else
        self->Disconnected(socketContext);
}

void CompletedCb(void *cls, MHD_Connection *c, void **, MHD_RequestTerminationCode)
{
    static_cast<TMonitorServer *>(cls)->Completed(c);
}

int OpenFiles()
{
    int n = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
        n -= 3; // ".", ".." and the listing's own
    }
    return n;
}

int Queue(MHD_Connection *c, unsigned status, const QByteArray &body,
          std::initializer_list<std::pair<const char *, const char *>> headers, bool close = false)
{
    MHD_Response *r =
        MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!r)
        return MHD_NO;
    for (const auto &[name, value] : headers)
        MHD_add_response_header(r, name, value);
    MHD_add_response_header(r, "Cache-Control", "no-store");
    if (close)
        MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}
} // namespace

TMonitorServer::TMonitorServer(QObject *parent) : QObject(parent)
{
    FRunTimer.setSingleShot(true);
    connect(&FRunTimer, &QTimer::timeout, this, Guarded([this] { Run(); }));
    FReaper.setInterval(1000);
    connect(&FReaper, &QTimer::timeout, this, Guarded([this] {
                for (auto it = FConnections.cbegin(); it != FConnections.cend(); ++it) {
                    TConn *c = it.key();
                    if (!c->InRequest && !c->Evicted && c->Waiting.elapsed() > RequestSeconds * 1000) {
                        c->Evicted = true;
                        ::shutdown(c->Fd, SHUT_RDWR);
                    }
                }
                Run();
            }));
}

TMonitorServer::~TMonitorServer()
{
    Close();
}

bool TMonitorServer::Listen(const QHostAddress &address, quint16 port, QString &why)
{
    Close();
    sockaddr_storage sa{};
    socklen_t len = 0;
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&sa);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&a->sin6_addr, bytes.c, 16);
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&sa);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(address.toIPv4Address());
        len = sizeof *a;
    }
    const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), len) != 0 || ::listen(fd, 128) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    // No thread of its own: everything runs from this event loop.
    FDaemon = MHD_start_daemon(MHD_USE_NO_LISTEN_SOCKET | MHD_USE_EPOLL, 0, nullptr, nullptr, &AnswerCb, this,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, PoolBytes, MHD_OPTION_CONNECTION_LIMIT,
                               unsigned(MaxConnections * 2), MHD_OPTION_CONNECTION_TIMEOUT, unsigned(RequestSeconds),
                               MHD_OPTION_NOTIFY_CONNECTION, &NotifyCb, this, MHD_OPTION_NOTIFY_COMPLETED,
                               &CompletedCb, this, MHD_OPTION_END);
    if (!FDaemon) {
        why = QStringLiteral("the HTTP server did not start");
        ::close(fd);
        return false;
    }
    const MHD_DaemonInfo *info = MHD_get_daemon_info(FDaemon, MHD_DAEMON_INFO_EPOLL_FD);
    FPollNotifier = new QSocketNotifier(info->epoll_fd, QSocketNotifier::Read, this);
    connect(FPollNotifier, &QSocketNotifier::activated, this, Guarded([this] { Run(); }));
    FListenFd = fd;
    FListenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(FListenNotifier, &QSocketNotifier::activated, this, Guarded([this] { Accept(); }));
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLen);
    FPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                     : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
    FAddress = address;
    FReaper.start();
    return true;
}

void TMonitorServer::Close()
{
    FReaper.stop();
    FRunTimer.stop();
    delete FListenNotifier;
    FListenNotifier = nullptr;
    delete FPollNotifier;
    FPollNotifier = nullptr;
    if (FDaemon)
        MHD_stop_daemon(FDaemon); // closes every connection it has
    FDaemon = nullptr;
    qDeleteAll(FConnections.keys());
    FConnections.clear();
    if (FListenFd >= 0)
        ::close(FListenFd);
    FListenFd = -1;
}

QString TMonitorServer::Url() const
{
    const QString host = FAddress.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(FAddress.toString())
                             : FAddress.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(FPort);
}

int TMonitorServer::Budget() const
{
    // The log's files come first: what the soft limit leaves after a reserve for them.
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
        return MaxConnections;
    const qint64 left = qint64(rl.rlim_cur) - OpenFiles() - FdReserve + int(FConnections.size());
    return int(qBound(qint64(0), left, qint64(MaxConnections)));
}

bool TMonitorServer::MakeRoom()
{
    TConn *oldest = nullptr;
    for (auto it = FConnections.cbegin(); it != FConnections.cend(); ++it) {
        TConn *c = it.key();
        if (c->InRequest || c->Evicted)
            continue;
        if (!oldest || c->Waiting.elapsed() > oldest->Waiting.elapsed())
            oldest = c;
    }
    if (!oldest)
        return false;
    oldest->Evicted = true;
    ::shutdown(oldest->Fd, SHUT_RDWR);
    return true;
}

void TMonitorServer::Accept()
{
    for (int i = 0; i < 256 && FListenFd >= 0; ++i) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        const int fd = ::accept4(FListenFd, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // No descriptor for it: wait a moment rather than spin on it.
                FListenNotifier->setEnabled(false);
                QTimer::singleShot(200, this, [this] {
                    if (FListenNotifier)
                        FListenNotifier->setEnabled(true);
                });
            }
            break;
        }
        int live = 0, closing = 0;
        for (auto it = FConnections.cbegin(); it != FConnections.cend(); ++it)
            (it.key()->Evicted ? closing : live) += 1;
        if (live >= Budget() && (closing >= MostClosing || !MakeRoom())) {
            ::close(fd); // refused at once
            continue;
        }
        MHD_add_connection(FDaemon, fd, reinterpret_cast<sockaddr *>(&sa), len); // closes fd when it fails
        Run(); // the one shut down to make room goes now, with its descriptor
    }
    Run();
}

void TMonitorServer::Run()
{
    if (!FDaemon || FRunning)
        return;
    FRunning = true;
    MHD_run(FDaemon);
    FRunning = false;
    MHD_UNSIGNED_LONG_LONG ms = 0;
    if (MHD_get_timeout(FDaemon, &ms) == MHD_YES)
        FRunTimer.start(int(qMin<MHD_UNSIGNED_LONG_LONG>(ms, 60000)));
    else
        FRunTimer.stop();
}

void TMonitorServer::Connected(MHD_Connection *connection, void **socketContext)
{
    auto *c = new TConn;
    if (const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        c->Fd = info->connect_fd;
    c->Waiting.start();
    FConnections.insert(c, connection);
    *socketContext = c;
}

void TMonitorServer::Disconnected(void **socketContext)
{
    auto *c = static_cast<TConn *>(*socketContext);
    if (!c)
        return;
    FConnections.remove(c);
    delete c;
    *socketContext = nullptr;
}

void TMonitorServer::Completed(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (auto *c = info ? static_cast<TConn *>(info->socket_context) : nullptr) {
        c->InRequest = false; // the next request has its own time
        c->Waiting.restart();
    }
}

int TMonitorServer::Answer(MHD_Connection *c, const char *url, const char *method, const char *, const char *,
                           size_t *uploadSize, void **context)
{
    static int begun;
    const bool first = !*context;
    if (first) {
        *context = &begun;
        const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (auto *conn = info ? static_cast<TConn *>(info->socket_context) : nullptr)
            conn->InRequest = true;
    }
    *uploadSize = 0; // a body is never read: the answer goes first and the connection closes
    const char *length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const bool body = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING)
                      || (length && std::strcmp(length, "0") != 0);
    // Without a body the answer waits for the request's end, so the connection may be kept.
    if (first && !body)
        return MHD_YES;
    const QByteArray path(url);
    const bool known = path == "/" || path == "/metrics" || path == "/status.json";
    if (!known)
        return Queue(c, MHD_HTTP_NOT_FOUND, "not found\n", {{"Content-Type", "text/plain; charset=utf-8"}});
    const bool get = !std::strcmp(method, MHD_HTTP_METHOD_GET) || !std::strcmp(method, MHD_HTTP_METHOD_HEAD);
    if (!get)
        return Queue(c, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served here\n",
                     {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET, HEAD"}}, true);
    if (body)
        return Queue(c, MHD_HTTP_CONTENT_TOO_LARGE, "no body is taken here\n",
                     {{"Content-Type", "text/plain; charset=utf-8"}}, true);
    const TLoggerStatus status = Snapshot ? Snapshot() : TLoggerStatus();
    if (path == "/metrics")
        return Queue(c, MHD_HTTP_OK, MetricsText(status), {{"Content-Type", "text/plain; version=0.0.4; charset=utf-8"}});
    if (path == "/status.json")
        return Queue(c, MHD_HTTP_OK, StatusJson(status),
                     {{"Content-Type", "application/json"}, {"X-Content-Type-Options", "nosniff"}});
    // The page runs no script and loads nothing: stream text in it can only be text.
    return Queue(c, MHD_HTTP_OK, StatusPage(status),
                 {{"Content-Type", "text/html; charset=utf-8"},
                  {"X-Content-Type-Options", "nosniff"},
                  {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"}});
}
