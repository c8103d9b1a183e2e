#pragma once

#include "CaptureSession.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class TCaptureWindow;

// The control through which the program reaches a camera: a black window (100 x 100 when
// created) holding, while connected, a capture window that shows the live picture of its
// capture session (the driver, the frames; no widgets). Drivers are numbered 0 to 9 (see
// CaptureDriver.h). The properties below are the session's.
class TVideoCap : public QWidget {
    Q_OBJECT
public:
    explicit TVideoCap(QWidget *parent = nullptr);
    ~TVideoCap() override;

    // Description of driver index (0 to 9); false when there is none.
    static bool GetDriverDescription(int index, QString &name, QString &version)
    {
        return TCaptureSession::GetDriverDescription(index, name, version);
    }

    // The widget-free part, owned by the control; the picture log and the logger use it.
    TCaptureSession *Session() const { return FSession; }

    int DriverIndex() const { return FSession->DriverIndex(); }
    void SetDriverIndex(int index) { FSession->SetDriverIndex(index); }
    QString DriverName() const { return FSession->DriverName(); }
    void SetDriverName(const QString &name) { FSession->SetDriverName(name); }
    bool DriverOpen() const { return FSession->DriverOpen(); }
    void SetDriverOpen(bool open) { FSession->SetDriverOpen(open); } // connecting throws
    bool VideoPreview() const { return FSession->VideoPreview(); }
    void SetVideoPreview(bool on) { FSession->SetVideoPreview(on); } // switching on connects first
    bool PreviewScaleToWindow() const { return FScale; }
    void SetPreviewScaleToWindow(bool scale);
    bool PreviewScaleProportional() const { return FProportional; }
    void SetPreviewScaleProportional(bool proportional);
    quint16 PreviewRate() const { return FSession->PreviewRate(); } // frames per second
    void SetPreviewRate(quint16 framesPerSecond) { FSession->SetPreviewRate(framesPerSecond); }
    QString SingleImageFile() const { return FSession->SingleImageFile(); }
    void SetSingleImageFile(const QString &fileName) { FSession->SetSingleImageFile(fileName); }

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
    bool HasVideoFormatDialog() { return FSession->HasVideoFormatDialog(); }
    // The driver's format dialog, modal; true when a choice was made and the driver took it.
    bool ShowVideoFormatDialog();

    // From the last status; 0 before the first one.
    int ImageWidth() const { return FSession->ImageWidth(); }
    int ImageHeight() const { return FSession->ImageHeight(); }

    // Writes the newest frame to SingleImageFile as a 24-bit bitmap file, replacing it
    // whole; false and no file when not connected, before the first frame, or on failure.
    bool SaveFrame() { return FSession->SaveFrame(); }

    // The newest frame while connected, else null.
    const TCaptureFrame *CurrentFrame() const { return FSession->CurrentFrame(); }
    // The driver behind the control while one is selected (tests drive the test pattern).
    TCaptureDriver *Driver() const { return FSession->Driver(); }
    // Why the last connection or the stream failed, for messages; empty when it did not.
    QString LastError() const { return FSession->LastError(); }

    // The stream ended by itself (camera unplugged): the control is disconnected already.
    std::function<void(QObject *sender, const QString &why)> OnStreamError;
    // A new frame arrived while connected.
    std::function<void(QObject *sender)> OnFrame;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ConnectionChanged(bool connected);
    void StatusChanged();
    void FrameArrived();
    void SizeCaptureWindow();

    TCaptureSession *FSession = nullptr;
    TCaptureWindow *FCapWnd = nullptr;
    bool FScale = false;
    bool FProportional = false;
    bool FOverlay = false;
    int FMicroSecPerFrame = 66667;
    int FFrameRate = 15;
    bool FCaptureAudio = false;
    QElapsedTimer FLastPaint;
};
