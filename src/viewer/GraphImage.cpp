#include "GraphImage.h"

#include "platform/Guard.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

TGraphImage::TGraphImage(TEventList *events, QWidget *parent) : QWidget(parent), TGraphPicture(events)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(TGraphPicture::CanvasFont());
}

void TGraphImage::Changed(const QRect &part)
{
    if (part.isEmpty())
        update();
    else
        update(part);
}

QRect TGraphImage::VisibleRect() const
{
    QScrollArea *box = ScrollBox();
    if (!box)
        return rect();
    // The box's own width: its viewport is laid out only once the box is shown. The box
    // has no frame and no vertical bar, so the two agree then.
    const int scroll = box->horizontalScrollBar()->value();
    return QRect(scroll, 0, box->width(), height()) & rect();
}

void TGraphImage::ViewScrolled()
{
    update();
}

bool TGraphImage::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        if (QScrollArea *box = ScrollBox())
            connect(box->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TGraphImage::ViewScrolled,
                    Qt::UniqueConnection);
    }
    return QWidget::event(event);
}

QScrollArea *TGraphImage::ScrollBox() const
{
    // A scroll area holds its widget in its viewport.
    QWidget *viewport = parentWidget();
    return viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
}

QSize TGraphImage::BoxSize() const
{
    if (QScrollArea *box = ScrollBox())
        return box->size();
    if (parentWidget())
        return parentWidget()->size();
    return size();
}

void TGraphImage::SetCursor(int pos, int value)
{
    TGraphPicture::SetCursor(pos, value);
    if (DisplayPoints() <= 0)
        return;
    if (QScrollArea *box = ScrollBox()) {
        QScrollBar *bar = box->horizontalScrollBar();
        const int w = box->width();
        if (CursorX() - bar->value() > w)
            bar->setValue(CursorX() - w);
        if (CursorX() - bar->value() < 0)
            bar->setValue(CursorX());
    }
}

void TGraphImage::ZoomAt(double factor, int viewportX)
{
    QScrollArea *box = ScrollBox();
    const int scroll = box ? box->horizontalScrollBar()->value() : 0;
    const double oldScale = ScaleWidth();
    // The position (fractional) under the mouse.
    const double pos = (scroll + viewportX) * double(GraphMath::PositionsPerWidth) / oldScale;
    const double old = Zoom();
    double zoom = old * factor;
    // Passing through the fixed scale stops on it, so it is always reachable again.
    if ((old < 1.0 && zoom > 1.0) || (old > 1.0 && zoom < 1.0))
        zoom = 1.0;
    SetZoom(zoom);
    Redraw();
    if (box) {
        const double x = pos * ScaleWidth() / GraphMath::PositionsPerWidth;
        box->horizontalScrollBar()->setValue(int(std::lround(x - viewportX)));
    }
}

void TGraphImage::paintEvent(QPaintEvent *event)
{
    // XOR is exact only on an image: each exposed part is drawn into one of its own
    // size and then copied to the screen.
    Guard([&] {
        QPainter screen(this);
        const TGraphPaintParams params = ScreenParams();
        for (const QRect &r : event->region()) {
            QImage tile(r.size(), QImage::Format_RGB32);
            QPainter p(&tile);
            p.translate(-r.topLeft());
            PaintGraph(p, params, r);
            p.end();
            screen.drawImage(r.topLeft(), tile);
        }
    });
}

void TGraphImage::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (OnMouseDown)
        Guard([&] { OnMouseDown(this, event->button(), event->modifiers(), at.x(), at.y()); });
    QWidget::mousePressEvent(event);
}
