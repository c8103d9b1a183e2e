#pragma once

#include "capture/V4l2Driver.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <deque>
#include <linux/videodev2.h>
#include <map>
#include <vector>

// A camera behind the V4L2 driver's calls, for a machine without one: it answers the
// ioctls a USB camera answers (capabilities, YUYV at 640 x 480 and 320 x 240, MJPG at
// 1280 x 720, frame rates, mmap buffers, streaming) and is readable through a pipe while
// frames wait, so the driver's socket notifier wakes as it would on the device.
class TFakeV4l2Device {
public:
    struct Node {
        QString Path;
        quint32 Caps;
        QByteArray Card;
    };

    explicit TFakeV4l2Device(QList<Node> nodes);
    ~TFakeV4l2Device();

    // A frame's bytes as the device would fill a buffer with them.
    void Push(const QByteArray &payload);
    // The device is gone: every call fails with ENODEV from now on.
    void Unplug()
    {
        FUnplugged = true;
        Wake();
    }
    // Plugged in again: a fresh device, with no buffers or stream of before.
    void Replug();
    // The descriptor reports a hang-up while no frame can be dequeued.
    void HangUp();
    // The next S_FMT fails as a busy device's does.
    bool FailSetFormat = false;

    int OpenDescriptors() const { return int(FFds.size()); }
    int Mapped() const { return FMapped; }
    int Queued() const { return int(FQueue.size()); }
    bool Streaming() const { return FStreaming; }
    quint32 PixelFormat() const { return FFmt.pixelformat; }
    QSize Size() const { return QSize(int(FFmt.width), int(FFmt.height)); }
    TFrameInterval Interval() const { return FInterval; }

    static QByteArray Yuyv(int w, int h, quint8 y, quint8 u, quint8 v);

    // The device's answer to a request on fd, as the calls and the converter see it.
    static int Ioctl(int fd, unsigned long request, void *arg);

private:
    static TFakeV4l2Device *FInstance;
    static int Open(const char *path, int flags);
    static int Wrap(int fd) { return fd; }
    static int Close(int fd);
    static void *Mmap(void *, size_t length, int, int, int fd, int64_t offset);
    static int Munmap(void *, size_t);
    static v4lconvert_data *CreateConverter(int fd);
    int DoIoctl(int fd, unsigned long request, void *arg);
    void Adjust(v4l2_pix_format &f) const;
    void Wake();

    struct Buffer {
        QByteArray Mem;
        bool Queued = false;
    };
    QList<Node> FNodes;
    std::map<int, std::pair<int, int>> FFds; // read end -> (node, write end)
    int FStreamFd = -1;
    bool FUnplugged = false;
    bool FStreaming = false;
    v4l2_pix_format FFmt{};
    TFrameInterval FInterval{1, 30};
    std::vector<Buffer> FBuffers;
    std::deque<int> FQueue;
    QList<QByteArray> FPending;
    int FMapped = 0;
    TV4l2Calls FPrevious;
};
