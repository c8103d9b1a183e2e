#pragma once

#include "LogRecords.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QVector>

// Log lines for the picture tests: the data lines of one channel's samples.
inline QList<QByteArray> DataLines(int channel, const QVector<int> &values)
{
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < values.size(); i += 40) {
        QByteArray line("D ");
        for (qsizetype k = i; k < std::min(values.size(), i + 40); ++k) {
            RecordFormat::AppendPair(line, channel, values[k]);
        }
        lines << line;
    }
    return lines;
}

inline QVector<int> Constant(int n, int value)
{
    return QVector<int>(n, value);
}

inline QVector<int> Ramp(int n, int from, int step)
{
    QVector<int> v;
    for (int i = 0; i < n; ++i)
        v << std::clamp(from + i * step, -128, 127);
    return v;
}

// Pixels of one colour inside a rectangle of an image.
inline int CountColour(const QImage &image, const QRect &area, QRgb colour)
{
    int n = 0;
    const QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                ++n;
    return n;
}

inline int CountNot(const QImage &image, const QRect &area, QRgb colour)
{
    return (area & image.rect()).width() * (area & image.rect()).height() - CountColour(image, area, colour);
}
