#include "ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>

QImage ProgramIconImage(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 256-unit square.
    p.scale(size / 256.0, size / 256.0);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 36, 36);
    p.fillPath(tile, QColor(0x1d, 0x4f, 0x73));
    p.save();
    p.setClipPath(tile);
    p.fillRect(QRectF(8, 150, 240, 98), QColor(0x17, 0x40, 0x5e));
    p.restore();

    QColor grid(0x7f, 0xd3, 0xff);
    grid.setAlphaF(0.45);
    p.setPen(QPen(grid, 3));
    for (int x : {40, 88, 136, 184, 232})
        p.drawLine(QPointF(x - 8, 40), QPointF(x - 8, 216));

    // The counter's trace.
    p.setPen(QPen(QColor(0xff, 0xd2, 0x3f), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF(
        {{24, 196}, {56, 196}, {66, 170}, {76, 222}, {88, 150}, {100, 208}, {112, 186}, {124, 196}, {232, 196}}));

    // The fish, swimming left.
    const QColor body(0xe8, 0xee, 0xf2);
    p.setPen(Qt::NoPen);
    QPainterPath fish;
    fish.moveTo(48, 94);
    fish.quadTo(100, 38, 168, 70);
    fish.quadTo(188, 80, 200, 94);
    fish.quadTo(188, 108, 168, 118);
    fish.quadTo(100, 150, 48, 94);
    p.fillPath(fish, body);
    QPainterPath tail;
    tail.moveTo(196, 94);
    tail.lineTo(234, 60);
    tail.lineTo(226, 94);
    tail.lineTo(234, 128);
    tail.closeSubpath();
    p.fillPath(tail, body);
    QPainterPath fin;
    fin.moveTo(110, 58);
    fin.quadTo(130, 34, 154, 62);
    fin.closeSubpath();
    p.fillPath(fin, QColor(0xc5, 0xd3, 0xdc));
    p.setBrush(QColor(0x1d, 0x4f, 0x73));
    p.drawEllipse(QPointF(80, 88), 9, 9);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x9f, 0xb4, 0xc2), 6, Qt::SolidLine, Qt::RoundCap));
    QPainterPath gill;
    gill.moveTo(118, 68);
    gill.quadTo(132, 94, 118, 120);
    p.drawPath(gill);
    p.end();
    return img;
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int s : {16, 32, 48, 64, 256})
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(s)));
    return icon;
}
