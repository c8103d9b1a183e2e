#pragma once

#include "CaptureDriver.h"

#include <QString>
#include <vector>

class QSocketNotifier;
struct v4lconvert_data;

struct TV4l2DeviceInfo {
    QString Path;    // /dev/videoN
    QString Card;    // the device's card name, its description
    QString Version; // kernel driver name and version
};

// The video capture nodes among dir/video0 to dir/video9 that can stream, in number
// order. Metadata nodes and nodes that do not answer as capture devices are skipped.
QList<TV4l2DeviceInfo> V4l2CaptureDevices(const QString &dir = QStringLiteral("/dev"));

// A camera through the kernel's V4L2 interface and libv4l2. Frames stream from mmap
// buffers; a socket notifier on the device reads them on the window thread without
// blocking, and libv4l's converter turns each into RGB24. Only the newest is kept.
class TV4l2Driver : public TCaptureDriver {
public:
    explicit TV4l2Driver(TV4l2DeviceInfo device);
    ~TV4l2Driver() override;

    bool Open(QString &why) override;
    void Close() override;
    bool IsOpen() const override { return FFd >= 0; }
    void SetFrameRate(int) override {} // the device streams at its own rate
    QSize FrameSize() const override;
    const TCaptureFrame &NewestFrame() const override { return FFrame; }
    bool Capabilities(TCaptureCaps &caps) override;
    QList<TPixelFormatOption> Formats() override;
    TFormatChoice CurrentFormat() const override;
    bool ApplyFormat(const TFormatChoice &choice, QString &why) override;

private:
    struct TBuffer {
        void *Start = nullptr;
        size_t Length = 0;
    };
    bool Fail(QString &why, const QString &what, int err);
    void ReadFrames();
    void StreamFailed(const QString &what, int err);
    bool Convert(const TBuffer &buf, quint32 bytesUsed);

    TV4l2DeviceInfo FDevice;
    TFormatChoice FChoice; // empty Code: the format the converter likes best
    int FFd = -1;
    v4lconvert_data *FConvert = nullptr;
    std::vector<TBuffer> FBuffers;
    bool FStreaming = false;
    quint32 FCode = 0;
    int FWidth = 0, FHeight = 0;
    quint32 FBytesPerLine = 0, FSizeImage = 0;
    TFrameInterval FInterval;
    TCaptureFrame FFrame;
    QSocketNotifier *FNotifier = nullptr;
};
