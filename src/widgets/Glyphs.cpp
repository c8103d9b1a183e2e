#include "Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>
#include <initializer_list>

namespace {
constexpr int GlyphSize = 16;

QIcon Draw(const std::function<void(QPainter &)> &paint)
{
    QPixmap pm(GlyphSize, GlyphSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    p.end();
    return QIcon(pm);
}

// A closed outline through points.
QPainterPath Outline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}
} // namespace

QIcon OpenFolderGlyph()
{
    return Draw([](QPainter &p) {
        p.setPen(QPen(QColor(96, 64, 0), 1));
        // Back of the folder with its tab.
        const QPainterPath back = Outline({{1.5, 3.5}, {5.5, 3.5}, {6.5, 4.5}, {12.5, 4.5}, {12.5, 13.5}, {1.5, 13.5}});
        p.setBrush(QColor(200, 160, 40));
        p.drawPath(back);
        // The open front flap, tilted forward.
        const QPainterPath front = Outline({{3.5, 7.5}, {15.0, 7.5}, {12.5, 13.5}, {1.5, 13.5}});
        p.setBrush(QColor(250, 210, 80));
        p.drawPath(front);
    });
}

QIcon TickGlyph()
{
    return Draw([](QPainter &p) {
        QPen pen(QColor(0, 150, 0), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
    });
}

QIcon CancelGlyph()
{
    return Draw([](QPainter &p) {
        QPen pen(QColor(200, 0, 0), 2.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    });
}

QIcon SaveGlyph()
{
    return Draw([](QPainter &p) {
        // A page with its corner folded...
        p.setPen(QPen(QColor(64, 64, 64), 1));
        p.setBrush(Qt::white);
        const QPainterPath page = Outline({{1.5, 0.5}, {6.5, 0.5}, {8.5, 2.5}, {8.5, 8.5}, {1.5, 8.5}});
        p.drawPath(page);
        // ...an arrow down from it...
        p.setPen(QPen(QColor(0, 0, 160), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(11.5, 2.5), QPointF(11.5, 9.0));
        p.drawPolyline(QPolygonF({QPointF(9.5, 7.0), QPointF(11.5, 9.5), QPointF(13.5, 7.0)}));
        // ...into a drive with its light.
        p.setPen(QPen(QColor(64, 64, 64), 1));
        p.setBrush(QColor(180, 180, 180));
        p.drawRect(QRectF(1.5, 10.5, 13, 4));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 170, 0));
        p.drawRect(QRectF(11.5, 12.0, 2, 1.5));
    });
}
