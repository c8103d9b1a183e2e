#include "Commands.h"
#include "ModuleHost.h"

#include "capture/CaptureSession.h"
#include "logger/CounterStream.h"
#include "config/LoggerConfig.h"
#include "logger/LoggerSession.h"
#include "logger/MonitorServer.h"
#include "logger/RkPictureLog.h"
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/Guard.h"
#include "platform/ServiceNotify.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int gSignalPipe[2] = {-1, -1};

// Syslog priorities, as the journal reads them at a line's start.
enum class TLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// A text for a terminal or the journal: control characters (file names may hold them)
// as \xNN, never as commands.
QString Visible(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t') || (u >= 0x7f && u < 0xa0))
            out += QStringLiteral("\\x") + QString::number(uint(u), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// One line of the running logger on standard error: with its priority when the journal
// reads it (JOURNAL_STREAM set), else with the time it was said.
void Say(TLevel level, const QString &text)
{
    static const bool journal = !qEnvironmentVariableIsEmpty("JOURNAL_STREAM");
    QString line = QStringLiteral("varlune-cli: ") + (level == TLevel::Warning ? QStringLiteral("warning: ") : QString())
                   + Visible(text);
    if (journal) {
        line = QStringLiteral("<%1>").arg(int(level)) + line;
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        line = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate) + QLatin1Char(' ') + line;
    }
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void OnSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
    errno = saved;
}

struct TLogArgs {
    QString Device;
    int Port = 0;
    QString Out;
    QString Config = QStringLiteral("grph.cfg");
    bool ConfigNamed = false;
    qint64 MinFreeMB = 200;
    QString Http; // ADDR:PORT of the monitoring pages; empty: none
    QString Station; // the name the monitoring shows; empty: the host's
    QHostAddress HttpAddress;
    quint16 HttpPort = 0;
};

bool ParseArgs(const QStringList &args, TLogArgs &a, int &status)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &opt = args.at(i);
        auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args.at(++i);
            return true;
        };
        QString v;
        if (opt == QLatin1String("--device")) {
            if (!value(a.Device) || a.Device.isEmpty()) {
                status = UsageError(QStringLiteral("--device needs a path"));
                return false;
            }
        } else if (opt == QLatin1String("--port")) {
            bool ok = false;
            if (value(v))
                a.Port = v.toInt(&ok);
            if (!ok || a.Port < 1 || a.Port > 8) {
                status = UsageError(QStringLiteral("--port needs a number from 1 to 8"));
                return false;
            }
        } else if (opt == QLatin1String("--out")) {
            if (!value(a.Out) || a.Out.isEmpty()) {
                status = UsageError(QStringLiteral("--out needs a file name"));
                return false;
            }
        } else if (opt == QLatin1String("--config")) {
            if (!value(a.Config) || a.Config.isEmpty()) {
                status = UsageError(QStringLiteral("--config needs a file name"));
                return false;
            }
            a.ConfigNamed = true;
        } else if (opt == QLatin1String("--min-free")) {
            bool ok = false;
            if (value(v))
                a.MinFreeMB = v.toLongLong(&ok);
            if (!ok || a.MinFreeMB < 0 || a.MinFreeMB > 1024 * 1024 * 1024) {
                status = UsageError(QStringLiteral("--min-free needs a number of megabytes"));
                return false;
            }
        } else if (opt == QLatin1String("--station")) {
            if (!value(a.Station) || a.Station.trimmed().isEmpty()) {
                status = UsageError(QStringLiteral("--station needs a name"));
                return false;
            }
        } else if (opt == QLatin1String("--http")) {
            QString why;
            if (!value(a.Http) || !ParseListenAddress(a.Http, a.HttpAddress, a.HttpPort, why)) {
                status = UsageError(QStringLiteral("--http needs ADDRESS:PORT%1")
                                        .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
                return false;
            }
        } else {
            status = UsageError(QStringLiteral("log: unknown argument '%1'").arg(opt));
            return false;
        }
    }
    if (!a.Device.isEmpty() && a.Port) {
        status = UsageError(QStringLiteral("log: give --device or --port, not both"));
        return false;
    }
    return true;
}

int RunLog(const QStringList &args)
{
    TLogArgs a;
    int status = 0;
    if (!ParseArgs(args, a, status))
        return status;

    // A configuration named on the command line must be there: the defaults in its place
    // would log without the camera or with another port, unnoticed.
    if (a.ConfigNamed) {
        struct stat st {};
        if (::stat(FileNameBytes(a.Config).constData(), &st) != 0) {
            Err(QStringLiteral("varlune-cli: %1: %2").arg(a.Config, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
        if (!S_ISREG(st.st_mode)) {
            Err(QStringLiteral("varlune-cli: %1: %2")
                    .arg(a.Config, S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                                       : QStringLiteral("not a regular file")));
            return 1;
        }
    }
    TLoggerConfig config;
    try {
        LoadLoggerConfig(a.Config, config);
    } catch (const Exception &e) {
        Err(QStringLiteral("varlune-cli: %1: %2").arg(a.Config, e.Message()));
        return 1;
    }

    // No window machinery, with or without a camera: the capture session needs none.
    static int argc = 1;
    static char name[] = "varlune-cli";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    TLoggerSession session;
    if (!a.Station.isEmpty())
        session.SetStation(a.Station);
    TCounterStream &stream = session.Stream();
    stream.SetLogFileName(a.Out.isEmpty() ? config.LogFilePattern() : a.Out);
    stream.SetEventChannel(config.Chan);
    if (stream.LogFileName().isEmpty())
        return UsageError(QStringLiteral("log: no log file: give --out FILE or a logfile line in %1").arg(a.Config));
    // An output that can never work is said now, not at the first event.
    {
        const QString first = stream.CurrentLogFileName();
        if (HasTimeFields(QFileInfo(stream.LogFileName()).path()))
            QDir().mkpath(QFileInfo(first).absolutePath());
        QString message;
        if (!CheckLogOutput(first, message)) {
            Err(QStringLiteral("varlune-cli: ") + message);
            return 1;
        }
    }
    stream.SetMinFree(a.MinFreeMB * 1024 * 1024);

    bool outputFailed = false;
    stream.OnRecentEvent = [&](const QByteArray &record) {
        // The stream's bytes reach a terminal: control bytes as \xNN, never as commands.
        const QByteArray text = TerminalSafe(record);
        if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size())
            || std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
            if (!outputFailed)
                Err(QStringLiteral("varlune-cli: write error: standard output: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
            outputFailed = true;
            clearerr(stdout);
        }
    };
    stream.OnNotice = [](TCounterStream::TNotice kind, const QString &text) {
        using N = TCounterStream::TNotice;
        const bool warning = kind == N::Dropped || kind == N::LowSpace || kind == N::Repaired;
        const bool failed = kind == N::WriteFailed || kind == N::StillFailing;
        Say(warning ? TLevel::Warning : failed ? TLevel::Error : TLevel::Notice, text);
    };

    // Pictures as the window keeps them: one per tick, a folder per start record on the
    // picture channel.
    if (config.CameraEnabled) {
        TCaptureSession *camera = session.UseOwnCamera();
        TRkPictureLog *pictures = session.Pictures();
        const QString programDir = WithTrailingDelimiter(QCoreApplication::applicationDirPath());
        pictures->SetBufferDirectory(config.HasCameraBuff ? config.CameraBuff : programDir);
        pictures->SetPictureDirectory(config.HasCameraStore ? config.CameraStore : programDir);
        pictures->SetEnabled(true);
        camera->SetDriverName(config.Camera);
        session.SetConfiguredCamera(config.Camera);
        session.SetRetryCameraAtStart(true);
        if (camera->DriverIndex() < 0)
            Say(TLevel::Warning, QStringLiteral("no camera \"%1\"; trying it again every %2 s")
                                     .arg(config.Camera)
                                     .arg(camera->RetryInterval() / 1000));
        session.OnCameraError = [&session, &config](const QString &message) {
            Say(TLevel::Warning, QStringLiteral("camera \"%1\": %2; trying it again every %3 s")
                                     .arg(config.Camera, message)
                                     .arg(session.Camera()->RetryInterval() / 1000));
        };
    }

    TComPort &port = *session.Port();
    port.SetComNumber(a.Port ? a.Port : config.Port);
    port.SetBaud(config.Baud);
    port.SetDeviceName(a.Device);
    session.OnPortNote = [](const QString &text) { Say(TLevel::Warning, text); };
    session.OnStatus = [](const QString &text) {
        Say(text.endsWith(QLatin1String(" is back")) ? TLevel::Notice : TLevel::Error, text);
    };

    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Err(QStringLiteral("varlune-cli: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    QSocketNotifier stop(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A closed ssh session ends it as SIGTERM does: the open event and the counts are kept.
    sigaction(SIGHUP, &sa, nullptr);
    // A reader of standard output that goes away must not end the logging with it; a
    // file size limit is a failed write, said and retried, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    try {
        session.SetLogging(true);
    } catch (const Exception &e) {
        Err(QStringLiteral("varlune-cli: ") + e.Message());
        return 1;
    }
    Say(TLevel::Info, QStringLiteral("logging %1 to %2").arg(port.Device(), stream.CurrentLogFileName()));
    // Monitoring only where asked, on the address given; logging never waits for it.
    session.OnMonitoring = [&session](const QString &text) {
        Say(session.HttpProblem().isEmpty() ? TLevel::Info : TLevel::Warning, text);
    };
    // grph.cfg's http line serves here as in the window; --http wins.
    const QString http = a.Http.isEmpty() ? config.Http : a.Http;
    if (!http.isEmpty()) {
        QString why;
        session.SetHttp(http, why);
    }
    TMonitorServer &monitor = *session.Monitor();
    TServiceNotifier notifier;
    notifier.StatusText = [&] { return ServiceStatusLine(session.Status()); };
    notifier.Ready();
    // A socket that is not there shows at the first message: said once.
    if (!notifier.Problem().isEmpty())
        Say(TLevel::Warning, notifier.Problem());
    app.exec();
    notifier.Stopping();
    monitor.Close();

    // Complete events that overlapped an unfinished one go out now, not never.
    const qint64 pending = stream.PendingText().size();
    stream.OnNotice = [pending](TCounterStream::TNotice kind, const QString &text) {
        if (kind == TCounterStream::TNotice::WriteFailed)
            Say(TLevel::Error, QStringLiteral("%1; %2 bytes of received text are lost").arg(text).arg(pending));
        else
            Say(TLevel::Notice, text);
    };
    int result = session.Finish() ? 0 : 1;
    if (stream.DroppedGroups() > 0)
        Say(TLevel::Error, QStringLiteral("%1 completed groups of events were dropped while the disk refused them")
                               .arg(stream.DroppedGroups()));
    for (int n = 1; n <= TCounterStream::Channels; ++n)
        std::printf("Channel %d: Up %lld Down %lld\n", n, static_cast<long long>(stream.UpCount(n)),
                    static_cast<long long>(stream.DownCount(n)));
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || outputFailed) {
        if (!outputFailed)
            Err(QStringLiteral("varlune-cli: write error: standard output"));
        result = 1;
    }
    return result;
}
} // namespace

// The entry point varlune-cli loads this module by: the logger lives here so that the
// other verbs start without Qt SerialPort and the camera libraries.
extern "C" Q_DECL_EXPORT int VarluneCliLogger(const char *verb, const QStringList *args, const TModuleHost *host)
{
    return RunModuleVerb("logger", verb, args, host, {{"log", RunLog}});
}
