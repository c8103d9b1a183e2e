#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// One picture from a camera: RGB24, rows top to bottom, 3 * Width bytes a row, no padding.
struct TCaptureFrame {
    int Width = 0;
    int Height = 0;
    QByteArray Rgb;
    quint64 Number = 0; // counts the frames of one stream from 1

    bool IsNull() const { return Width <= 0 || Height <= 0 || Rgb.size() < qsizetype(Width) * Height * 3; }
};

// A BMP file: 24 bits a pixel, uncompressed, rows bottom-up, each row padded
// to four bytes. Returns the whole file.
QByteArray EncodeBmp24(const TCaptureFrame &frame);

// Writes the frame as above to out; false when a write failed.
bool WriteBmp24(QIODevice &out, const TCaptureFrame &frame);

// Saves the frame as a bitmap file through a temporary file beside target and a rename,
// so a reader never sees half a picture. Throws Exception with the reason on failure.
void SaveBmp24(const QString &target, const TCaptureFrame &frame);
