#include "CaptureWindow.h"

#include "CaptureFrame.h"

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
    if (!FLive || !FFrame || FFrame->IsNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Wraps the frame's bytes without copying them; the painting reads them at once.
    const QImage image(reinterpret_cast<const uchar *>(FFrame->Rgb.constData()), FFrame->Width, FFrame->Height,
                       FFrame->Width * 3, QImage::Format_RGB888);
    if (image.size() == size())
        p.drawImage(0, 0, image);
    else
        p.drawImage(rect(), image);
}
