#pragma once

#include "CaptureDriver.h"
#include "platform/Exception.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// The three failures of connecting a capture driver.
class ENoDriverException : public Exception {
    using Exception::Exception;
};
class ENoCapWindowException : public Exception {
    using Exception::Exception;
};
class ENotConnectException : public Exception {
    using Exception::Exception;
};

// What the last status request said.
struct TCaptureStatus {
    int ImageWidth = 0;
    int ImageHeight = 0;
    bool LiveWindow = false;
    bool OverlayWindow = false;
    bool Scale = false;
    quint64 CurrentVideoFrame = 0;
};

// A camera without widgets: the selected driver (0 to 9, see CaptureDriver.h), its
// connection, the newest frame and the single-frame save. The preview widget TVideoCap
// shows one of these; the headless logger uses one alone.
//
// A stream that ends by itself (a camera unplugged) is retried every RetryInterval
// milliseconds until the device answers again or the caller lets it go (disconnect,
// preview off, another driver); CameraLost and CameraBack say so, Losses counts them.
class TCaptureSession : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultRetryIntervalMs = 2000;

    explicit TCaptureSession(QObject *parent = nullptr);
    ~TCaptureSession() override;

    // Description of driver index (0 to 9); false when there is none.
    static bool GetDriverDescription(int index, QString &name, QString &version);

    int DriverIndex() const { return FDriverIndex; }
    // Disconnects and drops the capability and status copies when the index changes;
    // an index without a driver selects none (-1).
    void SetDriverIndex(int index);
    QString DriverName() const { return FDriverName; }
    // Selects the first driver 0 to 9 with exactly this description, or none.
    void SetDriverName(const QString &name);
    bool DriverOpen() const { return FConnected; }
    void SetDriverOpen(bool open); // connecting throws the exceptions above
    bool VideoPreview() const { return FConnected && FStatus && FStatus->LiveWindow; }
    void SetVideoPreview(bool on); // switching on connects first
    bool Live() const { return FLive; }
    quint16 PreviewRate() const { return FPreviewRate; } // frames per second
    void SetPreviewRate(quint16 framesPerSecond);
    QString SingleImageFile() const { return FSingleImageFile; }
    void SetSingleImageFile(const QString &fileName) { FSingleImageFile = fileName; }

    // False without a driver, or when the driver refuses to say; may connect for the request.
    bool HasVideoFormatDialog();
    // Connects when needed, hands the driver's formats to choose (a dialog, or a test's
    // answer) and applies what it returns; true when a choice was made and the driver took it.
    using TFormatChooser =
        std::function<std::optional<TFormatChoice>(const QList<TPixelFormatOption> &, const TFormatChoice &)>;
    bool ChooseFormat(const TFormatChooser &choose);

    // From the last status; 0 before the first one.
    int ImageWidth() const { return FStatus ? FStatus->ImageWidth : 0; }
    int ImageHeight() const { return FStatus ? FStatus->ImageHeight : 0; }
    const std::optional<TCaptureStatus> &Status() const { return FStatus; }

    // Writes the newest frame to SingleImageFile as a 24-bit bitmap file, replacing it
    // whole; false and no file when not connected, before the first frame, or on failure.
    bool SaveFrame();

    // The newest frame while connected, else null.
    const TCaptureFrame *CurrentFrame() const;
    // The driver behind the session while one is selected (tests drive the test pattern).
    TCaptureDriver *Driver() const { return FDriver.get(); }
    // Why the last connection or the stream failed, for messages; empty when it did not.
    QString LastError() const { return FLastError; }

    // The stream ended by itself and the device is being tried again.
    bool Lost() const { return FRetry.isActive(); }
    // Streams that ended by themselves since the session was made.
    qint64 Losses() const { return FLosses; }
    int RetryInterval() const { return FRetry.interval(); }
    void SetRetryInterval(int ms) { FRetry.setInterval(ms); }

    // A camera that could not be had at the start (missing, busy): tried every RetryInterval
    // by its description until it answers, then connected, with the preview on when live.
    void KeepTrying(const QString &name, bool live);

    // "camera NAME lost: REASON; trying it again every 2 s" and "camera NAME is back".
    QString LostMessage(const QString &why) const;
    QString BackMessage() const;

    // The stream ended by itself (camera unplugged): the session is disconnected already.
    std::function<void(QObject *sender, const QString &why)> OnStreamError;
    // A new frame arrived while connected.
    std::function<void(QObject *sender)> OnFrame;

signals:
    void ConnectionChanged(bool connected);
    void StatusChanged();
    void FrameArrived();
    // message is LostMessage(why); emitted after the session disconnected.
    void CameraLost(const QString &message);
    void CameraBack(const QString &message);

private:
    void Connect();
    void Disconnect();
    void StopRetry();
    void RefreshStatus();
    void DriverFrame();
    void StreamFailed(const QString &why);
    void TryAgain();

    int FDriverIndex = -1;
    QString FDriverName;
    std::unique_ptr<TCaptureDriver> FDriver;
    bool FConnected = false;
    bool FLive = false;
    bool FLiveBeforeLoss = false;
    quint16 FPreviewRate = 30;
    QString FSingleImageFile = QStringLiteral("Capture.bmp");
    std::optional<TCaptureCaps> FCaps;
    std::optional<TCaptureStatus> FStatus;
    QString FLastError;
    QTimer FRetry;
    qint64 FLosses = 0;
};
