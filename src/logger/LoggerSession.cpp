#include "LoggerSession.h"

#include "MonitorPages.h"
#include "MonitorServer.h"
#include "RkPictureLog.h"
#include "capture/CaptureSession.h"
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/Guard.h"
#include "platform/VersionInfo.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

#include <sys/resource.h>
#include <sys/timex.h>

namespace {
// Descriptors are the log's first: the soft limit goes up to the hard one, and the
// monitoring endpoint keeps a reserve of them free.
void RaiseFileLimit()
{
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
}
} // namespace

TLoggerSession::TLoggerSession(QObject *parent) : QObject(parent)
{
    RaiseFileLimit();
    FPort = new TComPort(this);
    FPort->setObjectName(QStringLiteral("ApdComPort1"));
    FPictures = new TRkPictureLog(this);
    FPictures->setObjectName(QStringLiteral("RkPictureLog1"));
    FMonitor = new TMonitorServer(this);
    FMonitor->setObjectName(QStringLiteral("Monitor"));
    FMonitor->Snapshot = [this] { return Status(); };
    // One picture per 200 ms tick while logging.
    FTick.setInterval(200);
    FTick.setObjectName(QStringLiteral("Timer1"));
    connect(&FTick, &QTimer::timeout, this, [this] { Guard([this] { FPictures->TakePicture(); }); });

    FPort->OnTriggerAvail = Guarded([this](TComPort *port, quint16 count) {
        if (count == 0)
            return;
        QByteArray bytes(count, Qt::Uninitialized);
        for (int i = 0; i < count; ++i)
            bytes[i] = port->ReadByte();
        Receive(bytes);
    });
    FPort->OnWarning = Guarded([this](TComPort *, const QString &text) {
        if (OnPortNote)
            OnPortNote(text);
    });
    FPort->OnPortLost = Guarded([this](TComPort *port, const QString &reason) {
        FStream.Resynchronise(); // what came meanwhile is gone: the half line must not be glued to it
        ++FPortLosses;
        FPortDownSince = QDateTime::currentDateTimeUtc();
        Say(QStringLiteral("%1 lost (%2); trying it again every 2 s").arg(port->Device(), reason));
    });
    FPort->OnPortBack = Guarded([this](TComPort *port) {
        FPortDownSince = QDateTime();
        Say(QStringLiteral("%1 is back").arg(port->Device()));
    });
    FStation = QSysInfo::machineHostName();
    // Whether the PC's clock is kept: asked when logging starts and every minute.
    FTimeSyncTimer.setInterval(60000);
    connect(&FTimeSyncTimer, &QTimer::timeout, this, Guarded([this] { AskTimeSync(); }));
    FStream.OnMarkEvent = [this] { FPictures->MarkEvent(); };
    FHttpRetry.setInterval(HttpRetryMs);
    connect(&FHttpRetry, &QTimer::timeout, this, Guarded([this] {
                QString why;
                Bind(why);
            }));
}

TLoggerSession::~TLoggerSession()
{
    if (FAsking) {
        FAsking->disconnect(this);
        FAsking->kill();
        FAsking->waitForFinished(1000);
    }
    FTick.stop();
    FMonitor->Close();
    FPort->SetOpen(false);
}

void TLoggerSession::Say(const QString &text)
{
    if (OnStatus)
        OnStatus(text);
}

void TLoggerSession::SetCamera(TCaptureSession *camera)
{
    if (FCamera)
        disconnect(FCamera, nullptr, this, nullptr);
    FCamera = camera;
    FPictures->SetVideoCap(camera);
    if (!camera)
        return;
    connect(camera, &TCaptureSession::CameraLost, this, Guarded([this](const QString &message) { Say(message); }));
    connect(camera, &TCaptureSession::CameraBack, this, Guarded([this](const QString &message) { Say(message); }));
}

TCaptureSession *TLoggerSession::UseOwnCamera()
{
    if (!FOwnCamera)
        FOwnCamera = std::make_unique<TCaptureSession>();
    SetCamera(FOwnCamera.get());
    return FOwnCamera.get();
}

void TLoggerSession::Receive(const QByteArray &bytes)
{
    FStream.Receive(bytes.constData(), bytes.size());
    if (OnRawEcho) {
        const QByteArray echo = FStream.TakeRawEcho();
        if (!echo.isEmpty())
            OnRawEcho(echo);
    }
}

void TLoggerSession::SetLogging(bool active)
{
    FLogging = active;
    if (active)
        FTick.start();
    else
        FTick.stop();
    FStream.ResetEventsInProgress();
    if (FCamera && FCamera->DriverIndex() >= 0 && FPictures->Enabled()) {
        // A camera that fails is reported; the counter is logged all the same.
        try {
            FCamera->SetVideoPreview(active);
            if (OnCameraPreview)
                OnCameraPreview(active);
        } catch (const Exception &e) {
            if (OnCameraError)
                OnCameraError(FCamera->LastError().isEmpty() ? e.Message() : FCamera->LastError());
        }
    }
    if (active && FRetryCamera && FCamera && FPictures->Enabled() && !FCamera->DriverOpen()) {
        const QString name = FCamera->DriverName().isEmpty() ? FConfiguredCamera : FCamera->DriverName();
        if (!name.isEmpty())
            FCamera->KeepTrying(name, true);
    }
    if (active) {
        FStream.Resynchronise(); // the counter may be in the middle of a line
        FStream.CountTodayFrom(FStream.CurrentLogFileName()); // today's counts survive a restart
        AskTimeSync();
        FTimeSyncTimer.start();
    } else {
        FTimeSyncTimer.stop();
    }
    FPort->SetOpen(active);
    FPortDownSince = QDateTime();
}

void TLoggerSession::AskTimeSync()
{
    const auto fromKernel = [this] {
        // What timedatectl reports, from the kernel itself: the clock is unsynchronised
        // until a time service says otherwise.
        timex tx{};
        const int state = ::adjtimex(&tx);
        FTimeSync = state < 0 ? TLoggerStatus::TTimeSync::Unknown
                    : (tx.status & STA_UNSYNC) || state == TIME_ERROR ? TLoggerStatus::TTimeSync::NotSynchronized
                                                                       : TLoggerStatus::TTimeSync::Synchronized;
    };
    const QString timedatectl = QStandardPaths::findExecutable(QStringLiteral("timedatectl"));
    if (timedatectl.isEmpty() || FAsking) {
        if (!FAsking)
            fromKernel();
        return;
    }
    auto *p = new QProcess(this);
    FAsking = p;
    connect(p, &QProcess::finished, this, Guarded([this, p, fromKernel](int code, QProcess::ExitStatus status) {
                FAsking = nullptr;
                const QByteArray value = p->readAllStandardOutput().trimmed();
                p->deleteLater();
                if (status != QProcess::NormalExit || code != 0 || (value != "yes" && value != "no")) {
                    fromKernel(); // no systemd answering here
                    return;
                }
                FTimeSync = value == "yes" ? TLoggerStatus::TTimeSync::Synchronized
                                           : TLoggerStatus::TTimeSync::NotSynchronized;
            }));
    connect(p, &QProcess::errorOccurred, this, Guarded([this, p, fromKernel](QProcess::ProcessError e) {
                if (e != QProcess::FailedToStart)
                    return;
                FAsking = nullptr;
                p->deleteLater();
                fromKernel();
            }));
    // Not the service's own: a systemd tool that fails says so on NOTIFY_SOCKET ("ERRNO=112"),
    // which the service manager would take as the logger's word.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        env.remove(QString::fromLatin1(name));
    p->setProcessEnvironment(env);
    p->start(timedatectl, {QStringLiteral("show"), QStringLiteral("--property=NTPSynchronized"),
                           QStringLiteral("--value")});
}

bool TLoggerSession::Finish()
{
    FTick.stop();
    FPort->SetOpen(false);
    FLogging = false;
    return FStream.FinishWrites();
}

bool TLoggerSession::SetHttp(const QString &address, QString &why)
{
    if (address == FHttp && (address.isEmpty() || FMonitor->Listening()))
        return true;
    FHttp = address;
    FHttpRetry.stop();
    FHttpProblem.clear();
    FMonitor->Close();
    if (address.isEmpty())
        return true;
    QHostAddress host;
    quint16 port = 0;
    if (!ParseListenAddress(address, host, port, why)) {
        FHttpProblem = why;
        if (OnMonitoring)
            OnMonitoring(QStringLiteral("monitoring at %1: %2").arg(address, why));
        return false;
    }
    return Bind(why);
}

bool TLoggerSession::Bind(QString &why)
{
    QHostAddress host;
    quint16 port = 0;
    if (!ParseListenAddress(FHttp, host, port, why))
        return false;
    const bool retrying = FHttpRetry.isActive();
    if (!FMonitor->Listen(host, port, why)) {
        // Said once, then tried again quietly until it works.
        if (!retrying) {
            FHttpProblem = why;
            FHttpRetry.start();
            if (OnMonitoring)
                OnMonitoring(QStringLiteral("monitoring at %1: %2; trying it again every %3 s")
                                 .arg(FHttp, why)
                                 .arg(FHttpRetry.interval() / 1000));
        }
        return false;
    }
    FHttpRetry.stop();
    FHttpProblem.clear();
    if (OnMonitoring)
        OnMonitoring(QStringLiteral("monitoring at %1").arg(FMonitor->Url()));
    return true;
}

TLoggerStatus TLoggerSession::Status() const
{
    TLoggerStatus s = FStream.Status();
    s.PortUp = FPort->Connected();
    s.PortDevice = FPort->Device();
    s.PortLosses = FPortLosses;
    if (!s.PortUp && FPortDownSince.isValid())
        s.PortDownSince = FPortDownSince;
    s.HttpProblem = FHttpProblem;
    s.Station = FStation;
    s.Version = ProgramVersionText().section(QLatin1Char(' '), 2);
    s.TimeSync = FTimeSync;
    s.LastPictureTime = FPictures->LastPictureTime();
    if (FCamera) {
        if (FPictures->Enabled()) {
            s.CameraName = FCamera->DriverName().isEmpty() ? FConfiguredCamera : FCamera->DriverName();
            s.CameraUp = FCamera->DriverOpen();
            s.CameraConfigured = !s.CameraName.isEmpty();
        }
        s.CameraLosses = FCamera->Losses();
    }
    return s;
}
