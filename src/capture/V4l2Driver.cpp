#include "V4l2Driver.h"

#include "platform/Guard.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libv4l2.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr int kBufferCount = 4;

int SystemOpen(const char *path, int flags)
{
    return ::open(path, flags);
}
int WrapDisablingConversion(int fd)
{
    return v4l2_fd_open(fd, V4L2_DISABLE_CONVERSION);
}
int LibIoctl(int fd, unsigned long request, void *arg)
{
    return v4l2_ioctl(fd, request, arg);
}

const TV4l2Calls kLibV4l2 = {SystemOpen,  WrapDisablingConversion, v4l2_close, LibIoctl, v4l2_mmap,
                             v4l2_munmap, v4lconvert_create};
TV4l2Calls gCalls = kLibV4l2;

// libv4l2 passes descriptors it was not handed (the probe below) straight to the system.
int Ioctl(int fd, unsigned long request, void *arg)
{
    int r;
    do
        r = gCalls.Ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

QString SystemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString FourCc(quint32 code)
{
    QString s;
    for (int i = 0; i < 4; ++i)
        s += QChar(char((code >> (8 * i)) & 0x7f));
    return s.trimmed();
}

QString CString(const __u8 *text, size_t size)
{
    const char *p = reinterpret_cast<const char *>(text);
    return QString::fromUtf8(p, qsizetype(strnlen(p, size)));
}

// Sizes offered for a stepwise or continuous range: the usual ones that fit, and the largest.
QList<TFrameSizeOption> SizesInRange(const v4l2_frmsize_stepwise &r)
{
    static const int kCommon[][2] = {{160, 120},  {320, 240},  {352, 288},   {640, 480},  {800, 600},
                                     {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    QList<TFrameSizeOption> out;
    for (const auto &c : kCommon)
        if (quint32(c[0]) >= r.min_width && quint32(c[0]) <= r.max_width && quint32(c[1]) >= r.min_height
            && quint32(c[1]) <= r.max_height)
            out.append({c[0], c[1], {}});
    if (out.isEmpty() || out.last().Width != int(r.max_width) || out.last().Height != int(r.max_height))
        out.append({int(r.max_width), int(r.max_height), {}});
    return out;
}
} // namespace

const TV4l2Calls &DefaultV4l2Calls()
{
    return kLibV4l2;
}

TV4l2Calls SetV4l2Calls(const TV4l2Calls &calls)
{
    const TV4l2Calls previous = gCalls;
    gCalls = calls;
    return previous;
}

QList<TV4l2DeviceInfo> V4l2CaptureDevices(const QString &dir)
{
    QList<TV4l2DeviceInfo> out;
    for (int n = 0; n <= 9; ++n) {
        const QString path = QDir(dir).filePath(QStringLiteral("video%1").arg(n));
        const int fd = gCalls.Open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        const bool answered = Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        gCalls.Close(fd);
        if (!answered)
            continue;
        const quint32 caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            continue;
        TV4l2DeviceInfo d;
        d.Path = path;
        // The description is read through an 80-character buffer.
        d.Card = CString(cap.card, sizeof cap.card).left(79);
        d.Version = QStringLiteral("%1 %2.%3.%4")
                        .arg(CString(cap.driver, sizeof cap.driver))
                        .arg(cap.version >> 16)
                        .arg((cap.version >> 8) & 0xff)
                        .arg(cap.version & 0xff)
                        .left(79);
        out.append(d);
    }
    return out;
}

TV4l2Driver::TV4l2Driver(TV4l2DeviceInfo device) : FDevice(std::move(device)) {}

TV4l2Driver::~TV4l2Driver()
{
    Close();
}

bool TV4l2Driver::Fail(QString &why, const QString &what, int err)
{
    why = QStringLiteral("%1 (%2): %3: %4").arg(FDevice.Card, FDevice.Path, what, SystemText(err));
    Close();
    return false;
}

bool TV4l2Driver::Open(QString &why)
{
    if (FFd >= 0)
        return true;
    const int raw = gCalls.Open(QFile::encodeName(FDevice.Path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) {
        why = QStringLiteral("%1 (%2): %3").arg(FDevice.Card, FDevice.Path, SystemText(errno));
        return false;
    }
    // libv4l2 without its own conversion: the device streams the format chosen here and
    // the converter below makes RGB24 of it.
    FFd = gCalls.Wrap(raw);
    if (FFd < 0) {
        const int err = errno;
        gCalls.Close(raw);
        why = QStringLiteral("%1 (%2): %3").arg(FDevice.Card, FDevice.Path, SystemText(err));
        return false;
    }
    FConvert = gCalls.CreateConverter(FFd);
    if (!FConvert)
        return Fail(why, QStringLiteral("no format converter"), ENOMEM);

    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (FChoice.Code) {
        fmt.fmt.pix.pixelformat = FChoice.Code;
        fmt.fmt.pix.width = quint32(FChoice.Width);
        fmt.fmt.pix.height = quint32(FChoice.Height);
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
    } else {
        if (Ioctl(FFd, VIDIOC_G_FMT, &fmt) < 0)
            return Fail(why, QStringLiteral("reading the format"), errno);
        // The source format the converter makes RGB24 from most cheaply at this size.
        v4l2_format want = fmt;
        want.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        v4l2_format src{};
        if (v4lconvert_try_format(FConvert, &want, &src) == 0)
            fmt = src;
    }
    if (Ioctl(FFd, VIDIOC_S_FMT, &fmt) < 0)
        return Fail(why, QStringLiteral("setting the format"), errno);
    FCode = fmt.fmt.pix.pixelformat;
    FWidth = int(fmt.fmt.pix.width);
    FHeight = int(fmt.fmt.pix.height);
    FBytesPerLine = fmt.fmt.pix.bytesperline;
    FSizeImage = fmt.fmt.pix.sizeimage;

    FInterval = {};
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (FChoice.Interval.IsSet()) {
        parm.parm.capture.timeperframe.numerator = FChoice.Interval.Numerator;
        parm.parm.capture.timeperframe.denominator = FChoice.Interval.Denominator;
        Ioctl(FFd, VIDIOC_S_PARM, &parm); // a device without rates keeps its own
    }
    if (Ioctl(FFd, VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME))
        FInterval = {parm.parm.capture.timeperframe.numerator, parm.parm.capture.timeperframe.denominator};

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(FFd, VIDIOC_REQBUFS, &req) < 0)
        return Fail(why, QStringLiteral("requesting buffers"), errno);
    if (req.count < 2)
        return Fail(why, QStringLiteral("requesting buffers"), ENOMEM);
    for (quint32 i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (Ioctl(FFd, VIDIOC_QUERYBUF, &b) < 0)
            return Fail(why, QStringLiteral("querying a buffer"), errno);
        void *p = gCalls.Mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, b.m.offset);
        if (p == MAP_FAILED)
            return Fail(why, QStringLiteral("mapping a buffer"), errno);
        FBuffers.push_back({p, b.length});
        if (Ioctl(FFd, VIDIOC_QBUF, &b) < 0)
            return Fail(why, QStringLiteral("queueing a buffer"), errno);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(FFd, VIDIOC_STREAMON, &type) < 0)
        return Fail(why, QStringLiteral("starting the stream"), errno);
    FStreaming = true;
    FFrame = TCaptureFrame();
    FRaw.clear();
    FRawPending = false;
    FCount = 0;

    // An unplugged device makes the descriptor readable with an error, which the next
    // dequeue reports: the stream ends instead of waiting for frames that never come.
    FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read);
    QObject::connect(FNotifier, &QSocketNotifier::activated, FNotifier, Guarded([this](auto &&...) { ReadFrames(); }));
    return true;
}

void TV4l2Driver::Close()
{
    if (FNotifier) {
        // May run inside the notifier's own slot: let the event loop delete it.
        FNotifier->setEnabled(false);
        FNotifier->deleteLater();
        FNotifier = nullptr;
    }
    if (FFd >= 0 && FStreaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(FFd, VIDIOC_STREAMOFF, &type);
    }
    FStreaming = false;
    for (const TBuffer &b : FBuffers)
        gCalls.Munmap(b.Start, b.Length);
    FBuffers.clear();
    if (FFd >= 0) {
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Ioctl(FFd, VIDIOC_REQBUFS, &req);
    }
    if (FConvert)
        v4lconvert_destroy(FConvert);
    FConvert = nullptr;
    if (FFd >= 0)
        gCalls.Close(FFd);
    FFd = -1;
    FWidth = FHeight = 0;
}

QSize TV4l2Driver::FrameSize() const
{
    return FFd >= 0 ? QSize(FWidth, FHeight) : QSize();
}

void TV4l2Driver::StreamFailed(const QString &what, int err)
{
    const QString why = QStringLiteral("%1 (%2): %3: %4").arg(FDevice.Card, FDevice.Path, what, SystemText(err));
    Close();
    if (OnFailure)
        OnFailure(why);
}

void TV4l2Driver::ReadFrames()
{
    if (FFd < 0)
        return;
    // Drain what waits and keep only the newest; the older ones go straight back.
    v4l2_buffer newest{};
    bool have = false;
    for (;;) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(FFd, VIDIOC_DQBUF, &b) < 0) {
            if (errno == EAGAIN)
                break;
            return StreamFailed(QStringLiteral("reading a frame"), errno);
        }
        if (b.index >= FBuffers.size())
            return StreamFailed(QStringLiteral("reading a frame"), EINVAL);
        if (have && Ioctl(FFd, VIDIOC_QBUF, &newest) < 0)
            return StreamFailed(QStringLiteral("queueing a buffer"), errno);
        newest = b;
        have = true;
    }
    if (!have) {
        // Woken with nothing to dequeue: a device that reports an error or hang-up here
        // (V4L2 says so through poll) would wake us forever, so the stream ends.
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            StreamFailed(QStringLiteral("the device stopped streaming"), ENODEV);
        return;
    }
    const bool good = !(newest.flags & V4L2_BUF_FLAG_ERROR);
    if (good) {
        const TBuffer &buf = FBuffers[newest.index];
        const quint32 used =
            newest.bytesused ? qMin<quint32>(newest.bytesused, quint32(buf.Length)) : quint32(buf.Length);
        FRaw.resize(used);
        std::memcpy(FRaw.data(), buf.Start, used);
        FRawPending = true;
        ++FCount;
    }
    if (Ioctl(FFd, VIDIOC_QBUF, &newest) < 0)
        return StreamFailed(QStringLiteral("queueing a buffer"), errno);
    if (good && OnFrame)
        OnFrame();
}

const TCaptureFrame &TV4l2Driver::NewestFrame() const
{
    if (FRawPending) {
        FRawPending = false;
        Convert();
    }
    return FFrame;
}

void TV4l2Driver::Convert() const
{
    const qsizetype size = qsizetype(FWidth) * FHeight * 3;
    TCaptureFrame next;
    next.Width = FWidth;
    next.Height = FHeight;
    // Reuse the frame's storage when nothing else holds it.
    next.Rgb = std::move(FFrame.Rgb);
    next.Rgb.resize(size);
    const qsizetype used = FRaw.size();
    if (FCode == V4L2_PIX_FMT_RGB24 && FBytesPerLine == quint32(FWidth) * 3 && used >= size) {
        std::memcpy(next.Rgb.data(), FRaw.constData(), size_t(size));
    } else {
        v4l2_format src{};
        src.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        src.fmt.pix.width = quint32(FWidth);
        src.fmt.pix.height = quint32(FHeight);
        src.fmt.pix.pixelformat = FCode;
        src.fmt.pix.bytesperline = FBytesPerLine;
        src.fmt.pix.sizeimage = FSizeImage;
        src.fmt.pix.field = V4L2_FIELD_NONE;
        v4l2_format dst = src;
        dst.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
        dst.fmt.pix.bytesperline = quint32(FWidth) * 3;
        dst.fmt.pix.sizeimage = quint32(size);
        const int n = v4lconvert_convert(FConvert, &src, &dst,
                                         reinterpret_cast<unsigned char *>(const_cast<char *>(FRaw.constData())),
                                         int(used), reinterpret_cast<unsigned char *>(next.Rgb.data()), int(size));
        if (n < size) {
            // A damaged frame (a cut-off JPEG, say): the last good picture stays.
            if (FFrame.Number > 0)
                FFrame.Rgb = std::move(next.Rgb);
            return;
        }
    }
    next.Number = FCount;
    FFrame = std::move(next);
}

bool TV4l2Driver::Capabilities(TCaptureCaps &caps)
{
    if (FFd < 0)
        return false;
    v4l2_capability cap{};
    if (Ioctl(FFd, VIDIOC_QUERYCAP, &cap) < 0)
        return false;
    const quint32 c = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    caps = TCaptureCaps();
    caps.HasOverlay = c & V4L2_CAP_VIDEO_OVERLAY;
    v4l2_fmtdesc d{};
    d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    caps.HasDlgVideoFormat = Ioctl(FFd, VIDIOC_ENUM_FMT, &d) == 0;
    return true;
}

QList<TPixelFormatOption> TV4l2Driver::Formats()
{
    QList<TPixelFormatOption> out;
    if (FFd < 0)
        return out;
    for (quint32 i = 0;; ++i) {
        v4l2_fmtdesc d{};
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        d.index = i;
        if (Ioctl(FFd, VIDIOC_ENUM_FMT, &d) < 0)
            break;
        if (d.flags & V4L2_FMT_FLAG_EMULATED)
            continue;
        TPixelFormatOption f;
        f.Code = d.pixelformat;
        f.Name = QStringLiteral("%1 (%2)").arg(CString(d.description, sizeof d.description), FourCc(d.pixelformat));
        for (quint32 j = 0;; ++j) {
            v4l2_frmsizeenum s{};
            s.index = j;
            s.pixel_format = d.pixelformat;
            if (Ioctl(FFd, VIDIOC_ENUM_FRAMESIZES, &s) < 0)
                break;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.Sizes.append({int(s.discrete.width), int(s.discrete.height), {}});
            } else {
                f.Sizes.append(SizesInRange(s.stepwise));
                break;
            }
        }
        if (f.Sizes.isEmpty() && FCode == d.pixelformat)
            f.Sizes.append({FWidth, FHeight, {}});
        for (TFrameSizeOption &size : f.Sizes)
            for (quint32 k = 0;; ++k) {
                v4l2_frmivalenum iv{};
                iv.index = k;
                iv.pixel_format = d.pixelformat;
                iv.width = quint32(size.Width);
                iv.height = quint32(size.Height);
                if (Ioctl(FFd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0 || iv.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                    break;
                size.Intervals.append({iv.discrete.numerator, iv.discrete.denominator});
            }
        out.append(f);
    }
    return out;
}

TFormatChoice TV4l2Driver::CurrentFormat() const
{
    if (FFd < 0)
        return FChoice;
    return {FCode, FWidth, FHeight, FInterval};
}

bool TV4l2Driver::ApplyFormat(const TFormatChoice &choice, QString &why)
{
    const TFormatChoice before = FChoice;
    FChoice = choice;
    if (FFd < 0)
        return true;
    Close();
    if (Open(why))
        return true;
    // The device refused: go back to what streamed before.
    FChoice = before;
    QString again;
    Open(again);
    return false;
}
