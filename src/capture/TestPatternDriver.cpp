#include "TestPatternDriver.h"

#include "platform/Guard.h"

#include <QTimer>
#include <cstring>

namespace {
constexpr quint32 kRgb24 = 0x33424752; // 'RGB3'

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost pixel.
struct TGlyph {
    char Ch;
    quint8 Rows[7];
};
constexpr TGlyph kGlyphs[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}}, {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}}, {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}}, {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}}, {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}}, {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},
    {'#', {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a}},
};

const quint8 *GlyphRows(char c)
{
    for (const TGlyph &g : kGlyphs)
        if (g.Ch == c)
            return g.Rows;
    return nullptr;
}

void FillRect(TCaptureFrame &f, int x0, int y0, int w, int h, quint8 r, quint8 g, quint8 b)
{
    const int x1 = qMin(f.Width, x0 + w), y1 = qMin(f.Height, y0 + h);
    x0 = qMax(0, x0);
    y0 = qMax(0, y0);
    for (int y = y0; y < y1; ++y) {
        uchar *p = reinterpret_cast<uchar *>(f.Rgb.data()) + (qsizetype(y) * f.Width + x0) * 3;
        for (int x = x0; x < x1; ++x, p += 3) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

void DrawText(TCaptureFrame &f, int x, int y, int scale, const QByteArray &text)
{
    for (char c : text) {
        if (const quint8 *rows = GlyphRows(c))
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (rows[row] & (0x10 >> col))
                        FillRect(f, x + col * scale, y + row * scale, scale, scale, 255, 255, 255);
        x += 6 * scale;
    }
}

// Colour bars as in a video test chart.
constexpr quint8 kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
} // namespace

bool TestPatternListed()
{
    return qEnvironmentVariableIsSet("VARLUNE_TEST_CAMERA");
}
QString TestPatternDescription()
{
    return QStringLiteral("Varlune test pattern");
}
QString TestPatternVersion()
{
    return QStringLiteral("1.0");
}

TTestPatternDriver::TTestPatternDriver()
{
    FChoice.Code = kRgb24;
    FChoice.Width = 320;
    FChoice.Height = 240;
}

TTestPatternDriver::~TTestPatternDriver()
{
    Close();
}

bool TTestPatternDriver::Open(QString &)
{
    if (FOpen)
        return true;
    FOpen = true;
    FFrame = TCaptureFrame();
    FTimer = new QTimer;
    FTimer->setTimerType(Qt::PreciseTimer);
    FTimer->setInterval(qRound(1000.0 / FRate));
    QObject::connect(FTimer, &QTimer::timeout, FTimer, Guarded([this](auto &&...) { Tick(); }));
    FTimer->start();
    return true;
}

void TTestPatternDriver::Close()
{
    if (!FOpen)
        return;
    FOpen = false;
    // May run inside the timer's own tick: let the event loop delete it.
    FTimer->stop();
    FTimer->deleteLater();
    FTimer = nullptr;
}

void TTestPatternDriver::SetFrameRate(int framesPerSecond)
{
    FRate = qBound(1, framesPerSecond, 1000);
    if (FTimer)
        FTimer->setInterval(qRound(1000.0 / FRate));
}

QSize TTestPatternDriver::FrameSize() const
{
    return FOpen ? QSize(FChoice.Width, FChoice.Height) : QSize();
}

bool TTestPatternDriver::Capabilities(TCaptureCaps &caps)
{
    caps = TCaptureCaps();
    caps.HasDlgVideoFormat = true;
    return true;
}

QList<TPixelFormatOption> TTestPatternDriver::Formats()
{
    TPixelFormatOption rgb;
    rgb.Code = kRgb24;
    rgb.Name = QStringLiteral("RGB 24-bit");
    rgb.Sizes = {{320, 240, {}}, {640, 480, {}}};
    return {rgb};
}

bool TTestPatternDriver::ApplyFormat(const TFormatChoice &choice, QString &why)
{
    const bool known =
        choice.Code == kRgb24
        && ((choice.Width == 320 && choice.Height == 240) || (choice.Width == 640 && choice.Height == 480));
    if (!known) {
        why = QStringLiteral("the test pattern offers 320 x 240 and 640 x 480 only");
        return false;
    }
    if (choice.Width != FChoice.Width)
        FFrame = TCaptureFrame(); // no frame of the old size is shown as the new one
    FChoice = choice;
    FChoice.Interval = {};
    return true;
}

void TTestPatternDriver::Tick()
{
    if (!FOpen)
        return;
    const quint64 n = FFrame.Number + 1;
    if (FFrame.Width != FChoice.Width || FFrame.Height != FChoice.Height) {
        FFrame.Width = FChoice.Width;
        FFrame.Height = FChoice.Height;
        FFrame.Rgb = QByteArray(qsizetype(FFrame.Width) * FFrame.Height * 3, Qt::Uninitialized);
    }
    Draw(FFrame, n, QTime::currentTime());
    FFrame.Number = n;
    if (OnFrame)
        OnFrame();
}

void TTestPatternDriver::Unplug()
{
    if (!FOpen)
        return;
    Close();
    if (OnFailure)
        OnFailure(QStringLiteral("%1: the device was removed").arg(TestPatternDescription()));
}

void TTestPatternDriver::Draw(TCaptureFrame &f, quint64 n, const QTime &time)
{
    const int w = f.Width, h = f.Height;
    const int band = h / 6;
    const int barH = h - band;

    // One row of bars twice as wide as the frame; every bar row is a slice of it.
    QByteArray bars(qsizetype(w) * 2 * 3, Qt::Uninitialized);
    uchar *b = reinterpret_cast<uchar *>(bars.data());
    for (int x = 0; x < 2 * w; ++x) {
        const quint8 *c = kBars[(x % w) * 8 / w];
        b[x * 3] = c[0];
        b[x * 3 + 1] = c[1];
        b[x * 3 + 2] = c[2];
    }
    const int shift = int((n * 4) % quint64(w));
    for (int y = 0; y < barH; ++y)
        std::memcpy(f.Rgb.data() + qsizetype(y) * w * 3, bars.constData() + qsizetype(shift) * 3, size_t(w) * 3);
    FillRect(f, 0, barH, w, band, 24, 24, 48);

    // A square that bounces between the edges of the bars.
    const int side = qMax(8, h / 8);
    const int spanX = qMax(1, w - side), spanY = qMax(1, barH - side);
    const int px = int((n * 3) % quint64(2 * spanX)), py = int((n * 2) % quint64(2 * spanY));
    FillRect(f, px < spanX ? px : 2 * spanX - px, py < spanY ? py : 2 * spanY - py, side, side, 255, 128, 0);

    const QByteArray text = QByteArray("#") + QByteArray::number(n).rightJustified(6, '0') + "  "
                            + time.toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
    const int scale = qMax(1, qMin(band / 10, (w - 6) / int(text.size() * 6)));
    DrawText(f, scale * 3, barH + (band - 7 * scale) / 2, scale, text);
}
