#include "CaptureWindow.h"

#include "CaptureDriver.h"

#include <QImage>
#include <QPainter>

TCaptureWindow::TCaptureWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CaptureWindow"));
    // Every pixel is painted each time: no background fill, no blending with the parent.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCaptureWindow::SetLive(bool live)
{
    FLive = live;
    update();
}

void TCaptureWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const TCaptureFrame *frame = FSource && FSource->IsOpen() ? &FSource->NewestFrame() : nullptr;
    if (!FLive || !frame || frame->IsNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Wraps the frame's bytes without copying them; the painting reads them at once.
    const QImage image(reinterpret_cast<const uchar *>(frame->Rgb.constData()), frame->Width, frame->Height,
                       frame->Width * 3, QImage::Format_RGB888);
    if (image.size() == size())
        p.drawImage(0, 0, image);
    else
        p.drawImage(rect(), image);
}
