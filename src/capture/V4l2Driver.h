#pragma once

#include "CaptureDriver.h"

#include <QString>
#include <cstdint>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;
struct v4lconvert_data;

// The calls the V4L2 driver makes on a device node: libv4l2's and the system's unless a
// test puts a fake device behind them.
struct TV4l2Calls {
    int (*Open)(const char *path, int flags);
    int (*Wrap)(int fd); // hands an open node to libv4l2; the descriptor, or -1
    int (*Close)(int fd);
    int (*Ioctl)(int fd, unsigned long request, void *arg);
    void *(*Mmap)(void *addr, size_t length, int prot, int flags, int fd, int64_t offset);
    int (*Munmap)(void *addr, size_t length);
    v4lconvert_data *(*CreateConverter)(int fd);
};
const TV4l2Calls &DefaultV4l2Calls();
// Installs calls and returns the ones they replace.
TV4l2Calls SetV4l2Calls(const TV4l2Calls &calls);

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
// blocking. Only the newest is kept, as the device gave it; libv4l's converter turns it
// into RGB24 when it is asked for (painted or saved), not for every frame the device sends.
class TV4l2Driver : public TCaptureDriver {
public:
    explicit TV4l2Driver(TV4l2DeviceInfo device);
    ~TV4l2Driver() override;

    bool Open(QString &why) override;
    void Close() override;
    bool IsOpen() const override { return FFd >= 0; }
    void SetFrameRate(int) override {} // the device streams at its own rate
    QSize FrameSize() const override;
    const TCaptureFrame &NewestFrame() const override;
    quint64 FrameCount() const override { return FCount; }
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
    void Convert() const;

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
    QByteArray FRaw;                  // the newest frame as the device gave it
    mutable bool FRawPending = false; // FRaw is newer than FFrame
    quint64 FCount = 0;
    mutable TCaptureFrame FFrame;
    QSocketNotifier *FNotifier = nullptr;
};
