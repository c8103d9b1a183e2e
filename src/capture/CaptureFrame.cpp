#include "CaptureFrame.h"

#include "platform/Exception.h"
#include "platform/OutputFile.h"

#include <QIODevice>
#include <cstring>

namespace {
void Put16(char *p, quint16 v)
{
    p[0] = char(v & 0xff);
    p[1] = char(v >> 8);
}

void Put32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

constexpr int kHeaderSize = 14 + 40;

int RowBytes(int width)
{
    return (width * 3 + 3) & ~3;
}
} // namespace

QByteArray EncodeBmp24(const TCaptureFrame &frame)
{
    if (frame.IsNull())
        return {};
    const int row = RowBytes(frame.Width);
    const quint32 imageSize = quint32(row) * quint32(frame.Height);
    QByteArray out(qsizetype(kHeaderSize + imageSize), '\0');
    char *h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, kHeaderSize + imageSize);
    Put32(h + 10, kHeaderSize);
    Put32(h + 14, 40);
    Put32(h + 18, quint32(frame.Width));
    Put32(h + 22, quint32(frame.Height)); // positive: bottom-up
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    Put32(h + 30, 0); // uncompressed
    Put32(h + 34, imageSize);
    Put32(h + 38, 3780); // 96 dpi in pixels per metre
    Put32(h + 42, 3780);

    const int srcRow = frame.Width * 3;
    for (int y = 0; y < frame.Height; ++y) {
        const uchar *s = reinterpret_cast<const uchar *>(frame.Rgb.constData()) + qsizetype(y) * srcRow;
        uchar *d = reinterpret_cast<uchar *>(h + kHeaderSize) + qsizetype(frame.Height - 1 - y) * row;
        for (int x = 0; x < frame.Width; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return out;
}

bool WriteBmp24(QIODevice &out, const TCaptureFrame &frame)
{
    const QByteArray bytes = EncodeBmp24(frame);
    return !bytes.isEmpty() && out.write(bytes) == bytes.size();
}

void SaveBmp24(const QString &target, const TCaptureFrame &frame)
{
    if (frame.IsNull())
        throw Exception(QStringLiteral("write error: %1: no picture to save").arg(target));
    const QByteArray bytes = EncodeBmp24(frame);
    WriteOutputFile(target, [&](QIODevice &out) { out.write(bytes); });
}
