#include "FakeV4l2Device.h"

#include <QSize>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libv4l-plugin.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <unistd.h>

TFakeV4l2Device *TFakeV4l2Device::FInstance = nullptr;

namespace {
int Fail(int err)
{
    errno = err;
    return -1;
}

struct TSizeRates {
    quint32 Format;
    quint32 Width, Height;
    QList<TFrameInterval> Rates;
};
const QList<TSizeRates> &Modes()
{
    static const QList<TSizeRates> m = {
        {V4L2_PIX_FMT_YUYV, 640, 480, {{1, 30}, {1, 15}}},
        {V4L2_PIX_FMT_YUYV, 320, 240, {}},
        {V4L2_PIX_FMT_MJPEG, 1280, 720, {{1, 30}}},
    };
    return m;
}

void Fill(v4l2_pix_format &f)
{
    f.field = V4L2_FIELD_NONE;
    f.bytesperline = f.pixelformat == V4L2_PIX_FMT_YUYV ? f.width * 2 : 0;
    f.sizeimage = f.pixelformat == V4L2_PIX_FMT_YUYV ? f.width * f.height * 2 : f.width * f.height;
    f.colorspace = V4L2_COLORSPACE_SRGB;
}

int OpsIoctl(void *, int fd, unsigned long request, void *arg);
ssize_t OpsRead(void *, int, void *, size_t)
{
    return Fail(EINVAL);
}
ssize_t OpsWrite(void *, int, const void *, size_t)
{
    return Fail(EINVAL);
}
libv4l_dev_ops MakeOps()
{
    libv4l_dev_ops ops{};
    ops.ioctl = OpsIoctl;
    ops.read = OpsRead;
    ops.write = OpsWrite;
    return ops;
}
const libv4l_dev_ops kOps = MakeOps();
} // namespace

TFakeV4l2Device::TFakeV4l2Device(QList<Node> nodes) : FNodes(std::move(nodes))
{
    FInstance = this;
    FFmt.pixelformat = V4L2_PIX_FMT_YUYV;
    FFmt.width = 640;
    FFmt.height = 480;
    Fill(FFmt);
    FPrevious = SetV4l2Calls({Open, Wrap, Close, Ioctl, Mmap, Munmap, CreateConverter});
}

TFakeV4l2Device::~TFakeV4l2Device()
{
    SetV4l2Calls(FPrevious);
    for (const auto &[fd, node] : FFds) {
        ::close(fd);
        if (node.second >= 0)
            ::close(node.second);
    }
    FInstance = nullptr;
}

int TFakeV4l2Device::Open(const char *path, int)
{
    for (int i = 0; i < FInstance->FNodes.size(); ++i)
        if (FInstance->FNodes[i].Path == QString::fromLocal8Bit(path)) {
            int p[2];
            if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0)
                return -1;
            FInstance->FFds[p[0]] = {i, p[1]};
            return p[0];
        }
    return Fail(ENOENT);
}

int TFakeV4l2Device::Close(int fd)
{
    auto it = FInstance->FFds.find(fd);
    if (it == FInstance->FFds.end())
        return Fail(EBADF);
    if (it->second.second >= 0)
        ::close(it->second.second);
    ::close(fd);
    FInstance->FFds.erase(it);
    if (fd == FInstance->FStreamFd)
        FInstance->FStreamFd = -1;
    return 0;
}

int TFakeV4l2Device::Ioctl(int fd, unsigned long request, void *arg)
{
    return FInstance->DoIoctl(fd, request, arg);
}

void *TFakeV4l2Device::Mmap(void *, size_t length, int, int, int, int64_t offset)
{
    const size_t i = size_t(offset >> 20);
    if (i >= FInstance->FBuffers.size() || length > size_t(FInstance->FBuffers[i].Mem.size())) {
        errno = EINVAL;
        return reinterpret_cast<void *>(-1);
    }
    ++FInstance->FMapped;
    return FInstance->FBuffers[i].Mem.data();
}

int TFakeV4l2Device::Munmap(void *, size_t)
{
    --FInstance->FMapped;
    return 0;
}

v4lconvert_data *TFakeV4l2Device::CreateConverter(int fd)
{
    return v4lconvert_create_with_dev_ops(fd, nullptr, &kOps);
}

namespace {
int OpsIoctl(void *, int fd, unsigned long request, void *arg)
{
    return TFakeV4l2Device::Ioctl(fd, request, arg);
}
} // namespace

void TFakeV4l2Device::Wake()
{
    auto it = FFds.find(FStreamFd);
    if (it != FFds.end() && it->second.second >= 0)
        (void)!::write(it->second.second, "f", 1);
}

void TFakeV4l2Device::Push(const QByteArray &payload)
{
    FPending.append(payload);
    Wake();
}

void TFakeV4l2Device::Replug()
{
    FUnplugged = false;
    FStreaming = false;
    FBuffers.clear();
    FQueue.clear();
    FPending.clear();
    FStreamFd = -1;
}

void TFakeV4l2Device::HangUp()
{
    auto it = FFds.find(FStreamFd);
    if (it != FFds.end() && it->second.second >= 0) {
        ::close(it->second.second);
        it->second.second = -1;
    }
}

QByteArray TFakeV4l2Device::Yuyv(int w, int h, quint8 y, quint8 u, quint8 v)
{
    QByteArray b;
    b.reserve(qsizetype(w) * h * 2);
    for (int i = 0; i < w * h / 2; ++i) {
        b.append(char(y));
        b.append(char(u));
        b.append(char(y));
        b.append(char(v));
    }
    return b;
}

void TFakeV4l2Device::Adjust(v4l2_pix_format &f) const
{
    if (f.pixelformat != V4L2_PIX_FMT_YUYV && f.pixelformat != V4L2_PIX_FMT_MJPEG)
        f.pixelformat = V4L2_PIX_FMT_YUYV;
    const TSizeRates *best = nullptr;
    for (const TSizeRates &m : Modes())
        if (m.Format == f.pixelformat && (!best || (m.Width == f.width && m.Height == f.height)))
            best = &m;
    f.width = best->Width;
    f.height = best->Height;
    Fill(f);
}

int TFakeV4l2Device::DoIoctl(int fd, unsigned long request, void *arg)
{
    auto it = FFds.find(fd);
    if (it == FFds.end())
        return Fail(ENOTTY);
    if (FUnplugged)
        return Fail(ENODEV);
    const Node &node = FNodes[it->second.first];
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto *c = static_cast<v4l2_capability *>(arg);
        *c = {};
        std::strncpy(reinterpret_cast<char *>(c->driver), "fakecam", sizeof c->driver - 1);
        std::strncpy(reinterpret_cast<char *>(c->card), node.Card.constData(), sizeof c->card - 1);
        std::strncpy(reinterpret_cast<char *>(c->bus_info), "usb-0000:00:14.0-1", sizeof c->bus_info - 1);
        c->version = (6 << 16) | (1 << 8);
        c->device_caps = node.Caps;
        c->capabilities = node.Caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto *d = static_cast<v4l2_fmtdesc *>(arg);
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index > 1)
            return Fail(EINVAL);
        const quint32 index = d->index;
        *d = {};
        d->index = index;
        d->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        d->pixelformat = index == 0 ? V4L2_PIX_FMT_YUYV : V4L2_PIX_FMT_MJPEG;
        d->flags = index == 0 ? 0 : V4L2_FMT_FLAG_COMPRESSED;
        std::strcpy(reinterpret_cast<char *>(d->description), index == 0 ? "YUYV 4:2:2" : "Motion-JPEG");
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *s = static_cast<v4l2_frmsizeenum *>(arg);
        quint32 n = 0;
        for (const TSizeRates &m : Modes())
            if (m.Format == s->pixel_format && n++ == s->index) {
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete = {m.Width, m.Height};
                return 0;
            }
        return Fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto *iv = static_cast<v4l2_frmivalenum *>(arg);
        for (const TSizeRates &m : Modes())
            if (m.Format == iv->pixel_format && m.Width == iv->width && m.Height == iv->height
                && iv->index < quint32(m.Rates.size())) {
                iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                iv->discrete = {m.Rates[iv->index].Numerator, m.Rates[iv->index].Denominator};
                return 0;
            }
        return Fail(EINVAL);
    }
    case VIDIOC_G_FMT: {
        auto *f = static_cast<v4l2_format *>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        f->fmt.pix = FFmt;
        return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
        auto *f = static_cast<v4l2_format *>(arg);
        if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        if (request == VIDIOC_S_FMT && (FailSetFormat || !FBuffers.empty())) {
            FailSetFormat = false;
            return Fail(EBUSY);
        }
        Adjust(f->fmt.pix);
        if (request == VIDIOC_S_FMT)
            FFmt = f->fmt.pix;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto *p = static_cast<v4l2_streamparm *>(arg);
        if (request == VIDIOC_S_PARM)
            FInterval = {p->parm.capture.timeperframe.numerator, p->parm.capture.timeperframe.denominator};
        p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p->parm.capture.timeperframe = {FInterval.Numerator, FInterval.Denominator};
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto *r = static_cast<v4l2_requestbuffers *>(arg);
        if (r->memory != V4L2_MEMORY_MMAP)
            return Fail(EINVAL);
        if (r->count > 0 && !FBuffers.empty())
            return Fail(EBUSY);
        if (r->count == 0 && FMapped > 0)
            return Fail(EBUSY);
        FBuffers.clear();
        FQueue.clear();
        r->count = qMin<quint32>(r->count, 4);
        for (quint32 i = 0; i < r->count; ++i)
            FBuffers.push_back({QByteArray(qsizetype(FFmt.sizeimage), '\0'), false});
        FStreamFd = fd;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->index >= FBuffers.size())
            return Fail(EINVAL);
        b->length = quint32(FBuffers[b->index].Mem.size());
        b->m.offset = b->index << 20;
        if (request == VIDIOC_QBUF) {
            if (FBuffers[b->index].Queued)
                return Fail(EINVAL);
            FBuffers[b->index].Queued = true;
            FQueue.push_back(int(b->index));
        }
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (!FStreaming || FPending.isEmpty() || FQueue.empty())
            return Fail(EAGAIN);
        const int i = FQueue.front();
        FQueue.pop_front();
        FBuffers[size_t(i)].Queued = false;
        const QByteArray payload = FPending.takeFirst();
        const qsizetype n = qMin(payload.size(), FBuffers[size_t(i)].Mem.size());
        std::memcpy(FBuffers[size_t(i)].Mem.data(), payload.constData(), size_t(n));
        char byte;
        (void)!::read(fd, &byte, 1);
        b->index = quint32(i);
        b->bytesused = quint32(n);
        b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE;
        b->field = V4L2_FIELD_NONE;
        return 0;
    }
    case VIDIOC_STREAMON:
        FStreaming = true;
        return 0;
    case VIDIOC_STREAMOFF:
        FStreaming = false;
        for (Buffer &b : FBuffers)
            b.Queued = false;
        FQueue.clear();
        return 0;
    default:
        return Fail(EINVAL);
    }
}
