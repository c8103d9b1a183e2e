#pragma once

#include "CounterStream.h"
#include "LoggerStatus.h"
#include "capture/CaptureSession.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QProcess;
class TComPort;
class TMonitorServer;
class TRkPictureLog;

// One logging session: the port, the stream it feeds, the camera and its picture tick,
// the monitoring endpoint and the status they make together. The logger window and the
// headless logger each own one and add only what they show.
class TLoggerSession : public QObject {
    Q_OBJECT
public:
    explicit TLoggerSession(QObject *parent = nullptr);
    ~TLoggerSession() override;

    TCounterStream &Stream() { return FStream; }
    const TCounterStream &Stream() const { return FStream; }
    TComPort *Port() const { return FPort; }
    TRkPictureLog *Pictures() const { return FPictures; }
    TMonitorServer *Monitor() const { return FMonitor; }
    QTimer &PictureTick() { return FTick; }

    // The camera the pictures come from (not owned: the window's camera form has it), or
    // one of the session's own (UseOwnCamera).
    void SetCamera(TCaptureSession *camera);
    TCaptureSession *UseOwnCamera();
    TCaptureSession *Camera() const { return FCamera; }
    // The camera the configuration names, shown while it is not there.
    void SetConfiguredCamera(const QString &name) { FConfiguredCamera = name; }
    // A camera that is missing or busy at the start is tried again, as a lost one is.
    void SetRetryCameraAtStart(bool on) { FRetryCamera = on; }

    // Received bytes, as if the port had them.
    void Receive(const QByteArray &bytes);

    // Starts or ends a logging period: the picture tick, the events in progress, the
    // camera's preview, the stream read again from a line start and the port. Throws when
    // the port cannot be opened.
    void SetLogging(bool active);
    bool Logging() const { return FLogging; }
    // At the end: the tick and the port stop and what is pending goes to the disk; true
    // when every received text that was to be logged reached it.
    bool Finish();

    // Monitoring at "ADDRESS:PORT" (empty: none). False with the reason when the text is
    // no address or the address cannot be bound; an address that cannot be bound yet (a
    // network not up) is tried again every HttpRetryMs, and logging goes on meanwhile.
    bool SetHttp(const QString &address, QString &why);
    QString Http() const { return FHttp; }
    static constexpr int HttpRetryMs = 30000;
    void SetHttpRetryInterval(int ms) { FHttpRetry.setInterval(ms); }
    // Why the endpoint is not there although asked for; empty when it is (or is not asked).
    QString HttpProblem() const { return FHttpProblem; }

    // The stream's status with the port's, the camera's, the clock's and the station's.
    TLoggerStatus Status() const;
    // The station's name in the status (the host's name unless told).
    void SetStation(const QString &name) { FStation = name; }
    QString Station() const { return FStation; }

    // Called only when set.
    std::function<void(const QString &text)> OnStatus;       // the port or the camera lost or back
    std::function<void(const QString &text)> OnPortNote;     // a setting the port refuses
    std::function<void(const QByteArray &bytes)> OnRawEcho;  // the raw view's bytes, while echo is on
    std::function<void(const QString &message)> OnCameraError; // the preview would not start
    std::function<void(bool active)> OnCameraPreview;        // the preview switched as asked
    std::function<void(const QString &text)> OnMonitoring;   // listening, or why not, as a sentence

private:
    void Say(const QString &text);

    TCounterStream FStream;
    TComPort *FPort = nullptr;
    TRkPictureLog *FPictures = nullptr;
    TMonitorServer *FMonitor = nullptr;
    QPointer<TCaptureSession> FCamera;
    std::unique_ptr<TCaptureSession> FOwnCamera;
    QString FConfiguredCamera;
    bool FRetryCamera = false;
    QTimer FTick;
    bool FLogging = false;
    bool Bind(QString &why);
    void AskTimeSync();

    QString FHttp;
    QString FHttpProblem;
    QTimer FHttpRetry;
    QString FStation;
    qint64 FPortLosses = 0;
    QDateTime FPortDownSince;
    TLoggerStatus::TTimeSync FTimeSync = TLoggerStatus::TTimeSync::Unknown;
    QTimer FTimeSyncTimer;
    QProcess *FAsking = nullptr; // timedatectl, while it answers
};
