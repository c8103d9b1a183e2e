#include "Videocap.h"

#include "CaptureWindow.h"
#include "FormatDialog.h"
#include "platform/Guard.h"

#include <QPainter>
#include <QResizeEvent>

TVideoCap::TVideoCap(QWidget *parent) : QWidget(parent), FSession(new TCaptureSession(this))
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    resize(100, 100);

    connect(FSession, &TCaptureSession::ConnectionChanged, this,
            Guarded([this](bool connected) { ConnectionChanged(connected); }));
    connect(FSession, &TCaptureSession::StatusChanged, this, Guarded([this] { StatusChanged(); }));
    connect(FSession, &TCaptureSession::FrameArrived, this, Guarded([this] { FrameArrived(); }));
    FSession->OnStreamError = [this](QObject *, const QString &why) {
        if (OnStreamError)
            OnStreamError(this, why);
    };
    FSession->OnFrame = [this](QObject *) {
        if (OnFrame)
            OnFrame(this);
    };
}

TVideoCap::~TVideoCap()
{
    // The session goes first, while the capture window it may still signal is alive.
    disconnect(FSession, nullptr, this, nullptr);
    delete FSession;
    FSession = nullptr;
}

void TVideoCap::ConnectionChanged(bool connected)
{
    if (connected && !FCapWnd) {
        FCapWnd = new TCaptureWindow(this);
        FCapWnd->setWindowTitle(objectName());
        FCapWnd->setGeometry(0, 0, width(), height());
        FCapWnd->SetSource(FSession->Driver());
        FCapWnd->show();
        FLastPaint.invalidate();
        SizeCaptureWindow();
    } else if (!connected && FCapWnd) {
        delete FCapWnd;
        FCapWnd = nullptr;
    }
    update();
}

void TVideoCap::StatusChanged()
{
    if (FCapWnd) {
        FCapWnd->SetSource(FSession->Driver());
        FCapWnd->SetLive(FSession->Live());
    }
    SizeCaptureWindow();
    update();
}

void TVideoCap::SetPreviewScaleToWindow(bool scale)
{
    FScale = scale;
    SizeCaptureWindow();
}

void TVideoCap::SetPreviewScaleProportional(bool proportional)
{
    FProportional = proportional;
    SizeCaptureWindow();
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
    // A device that streams faster than the preview rate is painted at the preview rate.
    if (!FCapWnd || !FSession->Live())
        return;
    const qint64 interval = 1000 / qMax<int>(1, PreviewRate());
    if (!FLastPaint.isValid() || FLastPaint.elapsed() >= interval - interval / 4) {
        FLastPaint.start();
        FCapWnd->update();
    }
}

bool TVideoCap::ShowVideoFormatDialog()
{
    return FSession->ChooseFormat([this](const QList<TPixelFormatOption> &formats, const TFormatChoice &current) {
        return RunFormatDialog(window(), formats, current);
    });
}

void TVideoCap::paintEvent(QPaintEvent *)
{
    // The background is black already; a stream that ended says why where the picture was.
    if (FCapWnd || LastError().isEmpty())
        return;
    QPainter p(this);
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, LastError());
}

void TVideoCap::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (FScale)
        SizeCaptureWindow();
}
