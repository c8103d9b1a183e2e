#pragma once

#include "CaptureDriver.h"
#include "platform/Exception.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class TCaptureWindow;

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

// What the last status request of the capture window said.
struct TCaptureStatus {
    int ImageWidth = 0;
    int ImageHeight = 0;
    bool LiveWindow = false;
    bool OverlayWindow = false;
    bool Scale = false;
    quint64 CurrentVideoFrame = 0;
};

// The control through which the program reaches a camera: a black window (100 x 100 when
// created) holding, while connected, a capture window that shows the selected driver's
// live picture. Drivers are numbered 0 to 9 (see CaptureDriver.h).
class TVideoCap : public QWidget {
    Q_OBJECT
public:
    explicit TVideoCap(QWidget *parent = nullptr);
    ~TVideoCap() override;

    // Description of driver index (0 to 9); false when there is none.
    static bool GetDriverDescription(int index, QString &name, QString &version);

    int DriverIndex() const { return FDriverIndex; }
    // Disconnects and drops the capability and status copies when the index changes;
    // an index without a driver selects none (-1).
    void SetDriverIndex(int index);
    QString DriverName() const { return FDriverName; }
    // Selects the first driver 0 to 9 with exactly this description, or none.
    void SetDriverName(const QString &name);
    bool DriverOpen() const { return FCapWnd != nullptr; }
    void SetDriverOpen(bool open); // connecting throws the exceptions above
    bool VideoPreview() const;
    void SetVideoPreview(bool on); // switching on connects first
    bool PreviewScaleToWindow() const { return FScale; }
    void SetPreviewScaleToWindow(bool scale);
    bool PreviewScaleProportional() const { return FProportional; }
    void SetPreviewScaleProportional(bool proportional);
    quint16 PreviewRate() const { return FPreviewRate; } // frames per second
    void SetPreviewRate(quint16 framesPerSecond);
    QString SingleImageFile() const { return FSingleImageFile; }
    void SetSingleImageFile(const QString &fileName) { FSingleImageFile = fileName; }

    // Kept for file capture, audio and overlay, which this program does not use.
    bool VideoOverlay() const { return FOverlay; }
    void SetVideoOverlay(bool on) { FOverlay = on; }
    int MicroSecPerFrame() const { return FMicroSecPerFrame; }
    void SetMicroSecPerFrame(int us) { FMicroSecPerFrame = us; }
    int FrameRate() const { return FFrameRate; }
    void SetFrameRate(int fps) { FFrameRate = fps; }
    bool CaptureAudio() const { return FCaptureAudio; }
    void SetCaptureAudio(bool on) { FCaptureAudio = on; }

    // False without a driver, or when the driver refuses to say; may connect for the request.
    bool HasVideoFormatDialog();
    // The driver's format dialog, modal; true when a choice was made and the driver took it.
    bool ShowVideoFormatDialog();

    // From the last status; 0 before the first one.
    int ImageWidth() const { return FStatus ? FStatus->ImageWidth : 0; }
    int ImageHeight() const { return FStatus ? FStatus->ImageHeight : 0; }

    // Writes the newest frame to SingleImageFile as a 24-bit bitmap file, replacing it
    // whole; false and no file when not connected, before the first frame, or on failure.
    bool SaveFrame();

    // The newest frame while connected, else null.
    const TCaptureFrame *CurrentFrame() const;
    // The driver behind the control while one is selected (tests drive the test pattern).
    TCaptureDriver *Driver() const { return FDriver.get(); }
    // Why the last connection or the stream failed, for messages; empty when it did not.
    QString LastError() const { return FLastError; }

    // The stream ended by itself (camera unplugged): the control is disconnected already.
    std::function<void(QObject *sender, const QString &why)> OnStreamError;
    // A new frame arrived while connected.
    std::function<void(QObject *sender)> OnFrame;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Connect();
    void Disconnect();
    void RefreshStatus();
    void SizeCaptureWindow();
    void FrameArrived();
    void StreamFailed(const QString &why);

    int FDriverIndex = -1;
    QString FDriverName;
    std::unique_ptr<TCaptureDriver> FDriver;
    TCaptureWindow *FCapWnd = nullptr;
    bool FLive = false;
    bool FScale = false;
    bool FProportional = false;
    quint16 FPreviewRate = 30;
    QString FSingleImageFile = QStringLiteral("Capture.bmp");
    bool FOverlay = false;
    int FMicroSecPerFrame = 66667;
    int FFrameRate = 15;
    bool FCaptureAudio = false;
    std::optional<TCaptureCaps> FCaps;
    std::optional<TCaptureStatus> FStatus;
    QString FLastError;
    QElapsedTimer FLastPaint;
};
