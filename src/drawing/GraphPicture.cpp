#include "GraphPicture.h"

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "platform/FormatSettings.h"
#include "platform/Guard.h"
#include "platform/Printer.h"

#include <QFontMetrics>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Restores the screen canvas when a print pass ends, also by an exception.
struct PrintingScope {
    explicit PrintingScope(bool &flag) : Flag(flag) { Flag = true; }
    ~PrintingScope() { Flag = false; }
    bool &Flag;
};
} // namespace

TGraphPicture::TGraphPicture(TEventList *events) : FEventList(events)
{
    ResetCursor();
}

QFont TGraphPicture::CanvasFont() const
{
    // The system font, as the program's windows show it; without a window system, the
    // printed picture's.
    if (!qGuiApp)
        return GraphCanvasFont(ScreenDpi);
    // The desktop's font, not the program's own window font (a fixed 11 px).
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleStrategy(QFont::NoAntialias); // crisp, as the printed picture's
    return font;
}

TColor TGraphPicture::ChannelColour(int n)
{
    switch (n) {
    case 1:
        return TColor{255, 0, 0};
    case 2:
        return TColor{0, 0, 255};
    case 3:
        return TColor{0, 128, 0};
    case 4:
        return TColor{255, 255, 0};
    default:
        return TColor{0, 0, 0};
    }
}

TColor TGraphPicture::HighContrastColour(int n)
{
    switch (n) {
    case 1:
        return TColor{200, 0, 0};
    case 2:
        return TColor{0, 0, 230};
    case 3:
        return TColor{0, 128, 0};
    case 4:
        return TColor{180, 90, 0};
    default:
        return TColor{0, 0, 0};
    }
}

void TGraphPicture::SetHighContrast(bool on)
{
    FHighContrast = on;
    for (int n = 1; n <= 4; ++n)
        if (TDataSeries *s = FSeries[size_t(n - 1)])
            s->SetGraphColour(on ? HighContrastColour(n) : ChannelColour(n));
    Changed(QRect());
}

void TGraphPicture::SetSeries(int n, TDataSeries *series)
{
    if (n < 1 || n > 4)
        throw EBoundsError(QStringLiteral("Index ") + QString::number(n) + QStringLiteral(" outwith bounds of 1 to ")
                           + QString::number(4));
    FSeries[size_t(n - 1)] = series;
    if (series)
        series->SetGraphColour(FHighContrast ? HighContrastColour(n) : ChannelColour(n));
}

TDataSeries *TGraphPicture::Series(int n) const
{
    return n >= 1 && n <= 4 ? FSeries[size_t(n - 1)] : nullptr;
}

void TGraphPicture::SetPrintRect(int left, int top, int width, int height)
{
    FPrintLeft = left;
    FPrintTop = top;
    FPrintWidth = width;
    FPrintHeight = height;
    FPrintLeftMargin = 0;
}

QRect TGraphPicture::VisibleRect() const
{
    const QRect whole(QPoint(0, 0), PictureSize());
    return FBoxSize.isEmpty() ? whole : QRect(0, 0, FBoxSize.width(), whole.height()) & whole;
}

QSize TGraphPicture::BoxSize() const
{
    return FBoxSize.isEmpty() ? PictureSize() : FBoxSize;
}

void TGraphPicture::FitSize()
{
    for (TDataSeries *s : FSeries)
        if (s && s->IsSelected())
            FDisplayPoints = s->NumPoints();
    if (FZoom != 1.0)
        FZoom = std::clamp(FZoom, MinZoom(), MaxZoom());
    const QSize fitted = FZoom == 1.0 ? GraphMath::FitSize(FDisplayPoints, BoxSize())
                                      : GraphMath::FitSizeZoomed(FDisplayPoints, BoxSize(), ScaleWidth());
    if (fitted != PictureSize()) {
        FSize = fitted;
        Resized(fitted);
    }
}

double TGraphPicture::MinZoom() const
{
    return FDisplayPoints > GraphMath::PositionsPerWidth ? double(GraphMath::PositionsPerWidth) / FDisplayPoints : 1.0;
}

double TGraphPicture::MaxZoom() const
{
    const int w = BoxSize().width();
    return w > 0 ? std::max({1.0, 8.0 * GraphMath::PositionsPerWidth / w, FitZoom()}) : 1.0;
}

double TGraphPicture::FitZoom() const
{
    if (FDisplayPoints > GraphMath::PositionsPerWidth)
        return MinZoom();
    const int w = BoxSize().width();
    if (FDisplayPoints < 2 || w < 2)
        return 1.0;
    // The last sample on the box's last column.
    return double(GraphMath::PositionsPerWidth) * (w - 1) / (double(w) * (FDisplayPoints - 1));
}

double TGraphPicture::SetZoom(double zoom)
{
    FZoom = std::clamp(zoom, MinZoom(), MaxZoom());
    // Within a hair of the fixed scale is the fixed scale, drawn exactly as without zoom.
    if (std::abs(FZoom - 1.0) < 1e-9)
        FZoom = 1.0;
    return FZoom;
}

int TGraphPicture::ScaleWidth() const
{
    const int w = BoxSize().width();
    if (FZoom == 1.0)
        return w;
    // Rounded down, so the whole trace at the least zoom still fits the box.
    return std::max(1, int(std::floor(w * FZoom + 1e-9)));
}

std::array<QVector<TLabelPiece>, 4> TGraphPicture::LayoutPieces() const
{
    std::array<QVector<TLabelPiece>, 4> pieces;
    for (size_t n = 0; n < 4; ++n) {
        const TDataSeries *s = FSeries[n];
        if (s && s->IsSelected() && s->NumPoints() > 0)
            pieces[n] = LayoutLabelPieces(*s, FEventList);
    }
    return pieces;
}

std::array<int, 4> TGraphPicture::Records() const
{
    std::array<int, 4> records;
    for (size_t n = 0; n < 4; ++n) {
        const TDataSeries *s = FSeries[n];
        records[n] = s && s->IsSelected() && s->Event() ? s->Event()->Index() : -1;
    }
    return records;
}

void TGraphPicture::Redraw()
{
    FitSize();
    ResetCursor();
    FPieces = {};
    if (FDisplayPoints > 0)
        FPieces = LayoutPieces();
    FRecords = Records();
    Changed(QRect());
}

void TGraphPicture::Clear()
{
    FDisplayPoints = 0;
    Redraw();
}

void TGraphPicture::ResetCursor()
{
    FCursorX = -1;
    FCursorY = -1;
}

int TGraphPicture::PosToX(int pos) const
{
    if (FPrinting)
        return GraphMath::PosToX(pos, FPrintLeft, FPrintWidth);
    return GraphMath::PosToX(pos, 0, ScaleWidth());
}

int TGraphPicture::ValueToY(int value) const
{
    if (FPrinting)
        return GraphMath::ValueToY(value, FPrintTop, FPrintHeight);
    return GraphMath::ValueToY(value, 0, PictureSize().height());
}

int TGraphPicture::XToPos(int x) const
{
    return GraphMath::XToPos(x, ScaleWidth());
}

QRect TGraphPicture::CursorRect() const
{
    return QRect(FCursorX - 6, FCursorY - 6, 13, 13);
}

void TGraphPicture::SetCursor(int pos, int value)
{
    if (FCursorX >= 0)
        Changed(CursorRect());
    // An empty picture has nothing to point at.
    if (FDisplayPoints <= 0) {
        ResetCursor();
        return;
    }
    FCursorX = PosToX(pos);
    FCursorY = ValueToY(value);
    Changed(CursorRect());
}

void TGraphPicture::AddTraces(TGraphPaintParams &params, const std::array<QVector<TLabelPiece>, 4> &pieces,
                            const std::array<int, 4> &records) const
{
    for (size_t n = 0; n < 4; ++n) {
        const TDataSeries *s = FSeries[n];
        if (!s || !s->IsSelected() || s->NumPoints() <= 0)
            continue;
        TGraphPaintParams::Trace t;
        t.Points = s->Points();
        t.NumPoints = s->NumPoints();
        t.StartIndex = s->StartIndex();
        const TColor c = s->GraphColour();
        t.Colour = QColor(c.R, c.G, c.B);
        t.Pieces = pieces[n];
        bool marked = false;
        if (RecordMark && records[n] >= 0)
            Guard([&] { marked = RecordMark(records[n], t.Mark, t.MarkColour); });
        if (!marked)
            t.Mark.clear();
        params.Traces.append(t);
    }
}

TGraphPaintParams TGraphPicture::ScreenParams() const
{
    TGraphPaintParams params;
    params.Paper = false;
    params.Area = QRect(QPoint(0, 0), PictureSize());
    params.ScaleWidth = ScaleWidth();
    params.DisplayPoints = FDisplayPoints;
    AddTraces(params, FPieces, FRecords);
    params.Font = CanvasFont();
    params.DenseColumns = FZoom != 1.0 && params.ScaleWidth < 2 * GraphMath::PositionsPerWidth;
    if (FZoom != 1.0)
        params.GridStep = GraphMath::GridStep(params.ScaleWidth,
                                              QFontMetrics(params.Font).horizontalAdvance(QStringLiteral("000.0")));
    params.DecimalSeparator = DisplayFormat().DecimalSeparator;
    params.CursorX = FCursorX;
    params.CursorY = FCursorY;
    params.Visible = VisibleRect();
    return params;
}

TGraphPaintParams TGraphPicture::PaperParams(const QPaintDevice &device) const
{
    const int dotsPerInch = device.logicalDpiY() > 0 ? device.logicalDpiY() : ScreenDpi;
    TGraphPaintParams params;
    params.Paper = true;
    params.Area = PrintRect();
    params.DisplayPoints = FDisplayPoints;
    params.LeftMargin = FPrintLeftMargin;
    AddTraces(params, LayoutPieces(), Records());
    params.Font = GraphCanvasFont(dotsPerInch);
    const QFontMetrics fm(params.Font, &device);
    const QRect scale = LevelScaleRect(params, fm);
    if (scale.left() == params.Area.left() && scale.width() * 4 < params.Area.width()) {
        // No margin for the scale: its column (and a gap) is taken off the rectangle's
        // left, and stands in that margin now.
        const int taken = scale.width() + fm.height() / 3;
        params.Area.setLeft(params.Area.left() + taken);
        params.LeftMargin = taken;
    }
    const int width = params.Area.width();
    params.ScaleWidth = width;
    if (FPrintFit && FDisplayPoints > 1 && width > 1) {
        // The last sample at the rectangle's right edge: (points - 1) * scale / 100 fits.
        params.ScaleWidth = std::max(1, int(qint64(width - 1) * GraphMath::PositionsPerWidth / (FDisplayPoints - 1)));
        params.GridStep =
            GraphMath::GridStep(params.ScaleWidth, fm.horizontalAdvance(QStringLiteral("000.0")));
    }
    // Three pixels of a 96-dpi screen: three printer pixels would be a hairline on paper.
    params.TraceWidth = std::max(3, 3 * dotsPerInch / ScreenDpi);
    params.DecimalSeparator = DisplayFormat().DecimalSeparator;
    return params;
}

QImage TGraphPicture::Picture(const QRect &part) const
{
    const QRect r = part & QRect(QPoint(0, 0), PictureSize());
    QImage tile(r.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    tile.fill(Qt::white);
    if (r.isEmpty())
        return tile;
    QPainter p(&tile);
    p.translate(-r.topLeft());
    PaintGraph(p, ScreenParams(), r);
    return tile;
}

void TGraphPicture::DrawToCanvas(QPainter &painter)
{
    PrintingScope scope(FPrinting);
    FitSize();
    if (!painter.device())
        return;
    const TGraphPaintParams params = PaperParams(*painter.device());
    // No background and no cursor on paper: the page keeps what others drew on it.
    PaintGraph(painter, params, params.Area);
}

void TGraphPicture::DrawToPrinter()
{
    QPainter *canvas = Printer().Canvas();
    if (!canvas)
        return;
    DrawToCanvas(*canvas);
}

void TGraphPicture::PrintPage()
{
    TPrinter &printer = Printer();
    printer.SetTitle(QStringLiteral("Brenmoor Log Print"));
    if (!printer.BeginDoc())
        return;
    try {
        DrawToPrinter();
    } catch (...) {
        printer.Abort(); // a page half drawn is not passed off as the printout
        throw;
    }
    printer.EndDoc();
}
