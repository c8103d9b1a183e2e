#include "Videocap.h"

#include "CaptureWindow.h"
#include "FormatDialog.h"

#include <QPainter>
#include <QResizeEvent>

namespace {
constexpr int kMaxDriverIndex = 9;
}

TVideoCap::TVideoCap(QWidget *parent) : QWidget(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(100, 100);
}

TVideoCap::~TVideoCap()
{
    Disconnect();
    FCaps.reset();
    FStatus.reset();
}

bool TVideoCap::GetDriverDescription(int index, QString &name, QString &version)
{
    if (index < 0 || index > kMaxDriverIndex)
        return false;
    TDriverDescription d;
    if (!CaptureDriverDescription(index, d))
        return false;
    name = d.Name;
    version = d.Version;
    return true;
}

void TVideoCap::SetDriverIndex(int index)
{
    if (index == FDriverIndex)
        return;
    Disconnect();
    FCaps.reset();
    FStatus.reset();
    FDriver.reset();
    FLastError.clear();
    if (index >= 0) {
        QString name, version;
        if (GetDriverDescription(index, name, version))
            FDriverName = name;
        else
            index = -1;
    }
    if (index < 0) {
        index = -1;
        FDriverName.clear();
    }
    FDriverIndex = index;
    update();
}

void TVideoCap::SetDriverName(const QString &name)
{
    if (name == FDriverName)
        return;
    const QList<TDriverDescription> drivers = CaptureDrivers();
    for (int i = 0; i <= kMaxDriverIndex && i < drivers.size(); ++i)
        if (drivers[i].Name == name) {
            SetDriverIndex(i);
            FDriverName = name;
            return;
        }
    SetDriverIndex(-1);
    FDriverName.clear();
}

void TVideoCap::SetDriverOpen(bool open)
{
    if (open)
        Connect();
    else
        Disconnect();
}

bool TVideoCap::VideoPreview() const
{
    return FCapWnd && FStatus && FStatus->LiveWindow;
}

void TVideoCap::SetVideoPreview(bool on)
{
    if (on == VideoPreview())
        return;
    if (on && !FCapWnd)
        Connect();
    FLive = on;
    if (FCapWnd)
        FCapWnd->SetLive(on);
    RefreshStatus();
    update();
}

void TVideoCap::SetPreviewScaleToWindow(bool scale)
{
    FScale = scale;
    RefreshStatus();
    SizeCaptureWindow();
}

void TVideoCap::SetPreviewScaleProportional(bool proportional)
{
    FProportional = proportional;
    SizeCaptureWindow();
}

void TVideoCap::SetPreviewRate(quint16 framesPerSecond)
{
    FPreviewRate = framesPerSecond;
    if (FCapWnd && FDriver)
        FDriver->SetFrameRate(qMax<int>(1, FPreviewRate));
}

void TVideoCap::Connect()
{
    if (FCapWnd)
        return;
    if (FDriverIndex == -1)
        throw ENoDriverException(QStringLiteral("No capture driver selected"));
    FCapWnd = new TCaptureWindow(this);
    FCapWnd->setWindowTitle(objectName());
    FCapWnd->setGeometry(0, 0, width(), height());
    FCapWnd->show();

    if (!FDriver)
        FDriver = CreateCaptureDriver(FDriverIndex);
    QString why;
    if (!FDriver || !FDriver->Open(why)) {
        FLastError = FDriver ? why : QStringLiteral("%1: the device is gone").arg(FDriverName);
        Disconnect();
        throw ENotConnectException(QStringLiteral("Can not connect capture driver with capture window"));
    }
    FLastError.clear();
    FDriver->OnFrame = [this] { FrameArrived(); };
    FDriver->OnFailure = [this](const QString &reason) { StreamFailed(reason); };
    FCapWnd->SetSource(FDriver.get());
    FDriver->SetFrameRate(qMax<int>(1, FPreviewRate));
    FLastPaint.invalidate();
    RefreshStatus();
    SizeCaptureWindow();
    update();
}

void TVideoCap::Disconnect()
{
    if (!FCapWnd)
        return;
    if (FDriver) {
        FDriver->OnFrame = nullptr;
        FDriver->OnFailure = nullptr;
        FDriver->Close();
    }
    FLive = false;
    delete FCapWnd;
    FCapWnd = nullptr;
    update();
}

void TVideoCap::RefreshStatus()
{
    if (!FCapWnd || !FDriver)
        return;
    TCaptureStatus s;
    const QSize size = FDriver->FrameSize();
    s.ImageWidth = size.width();
    s.ImageHeight = size.height();
    s.LiveWindow = FLive;
    s.Scale = FScale;
    s.CurrentVideoFrame = FDriver->FrameCount();
    FStatus = s;
}

void TVideoCap::SizeCaptureWindow()
{
    if (!FCapWnd)
        return;
    if (!FScale) {
        FCapWnd->setGeometry(0, 0, ImageWidth(), ImageHeight());
        return;
    }
    QSize target = size();
    if (FProportional && ImageWidth() > 0 && ImageHeight() > 0)
        target = QSize(ImageWidth(), ImageHeight()).scaled(size(), Qt::KeepAspectRatio);
    FCapWnd->setGeometry(0, 0, target.width(), target.height());
}

void TVideoCap::FrameArrived()
{
    if (!FCapWnd || !FDriver)
        return;
    const QSize size = FDriver->FrameSize();
    if (size.width() != ImageWidth() || size.height() != ImageHeight()) {
        RefreshStatus();
        SizeCaptureWindow();
    }
    // A device that streams faster than the preview rate is painted at the preview rate.
    if (FLive) {
        const qint64 interval = 1000 / qMax<int>(1, FPreviewRate);
        if (!FLastPaint.isValid() || FLastPaint.elapsed() >= interval - interval / 4) {
            FLastPaint.start();
            FCapWnd->update();
        }
    }
    if (OnFrame)
        OnFrame(this);
}

void TVideoCap::StreamFailed(const QString &why)
{
    FLastError = why;
    Disconnect();
    if (OnStreamError)
        OnStreamError(this, why);
}

bool TVideoCap::HasVideoFormatDialog()
{
    if (FDriverIndex == -1)
        return false;
    if (!FCaps) {
        const bool onlyForThis = !FCapWnd;
        Connect();
        TCaptureCaps caps;
        const bool answered = FDriver->Capabilities(caps);
        if (onlyForThis)
            Disconnect();
        if (!answered)
            return false;
        caps.DeviceIndex = FDriverIndex;
        FCaps = caps;
    }
    return FCaps->HasDlgVideoFormat;
}

bool TVideoCap::ShowVideoFormatDialog()
{
    if (FDriverIndex == -1)
        return false;
    const bool onlyForThis = !FCapWnd;
    Connect();
    bool ok = false;
    if (const auto choice = RunFormatDialog(window(), FDriver->Formats(), FDriver->CurrentFormat())) {
        QString why;
        ok = FDriver->ApplyFormat(*choice, why);
        if (!ok)
            FLastError = why;
    }
    // A device that could not restart after a refused format is no longer connected.
    if (FCapWnd && !FDriver->IsOpen())
        Disconnect();
    if (ok)
        RefreshStatus();
    if (onlyForThis)
        Disconnect();
    if (ok && FCapWnd) {
        SizeCaptureWindow();
        update();
    }
    return ok;
}

bool TVideoCap::SaveFrame()
{
    const TCaptureFrame *f = CurrentFrame();
    if (!f || f->IsNull())
        return false;
    try {
        SaveBmp24(FSingleImageFile, *f);
    } catch (const Exception &e) {
        FLastError = e.Message();
        return false;
    }
    return true;
}

const TCaptureFrame *TVideoCap::CurrentFrame() const
{
    return FCapWnd && FDriver && FDriver->IsOpen() ? &FDriver->NewestFrame() : nullptr;
}

void TVideoCap::paintEvent(QPaintEvent *)
{
    // The background is black already; a stream that ended says why where the picture was.
    if (FCapWnd || FLastError.isEmpty())
        return;
    QPainter p(this);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, FLastError);
}

void TVideoCap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (FScale)
        SizeCaptureWindow();
}
