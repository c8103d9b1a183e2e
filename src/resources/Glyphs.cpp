#include "Glyphs.h"

#include <QPixmap>

void InitResources()
{
    // The resources live in a static library: nothing would pull them in otherwise.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

QImage GlyphImage(const QString &name)
{
    InitResources();
    QImage image(QStringLiteral(":/glyphs/") + name + QStringLiteral(".bmp"));
    if (image.isNull())
        return image;
    const QRgb transparent = image.pixel(0, image.height() - 1);
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] == transparent)
                line[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

QIcon Glyph(const QString &name)
{
    const QImage image = GlyphImage(name);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
