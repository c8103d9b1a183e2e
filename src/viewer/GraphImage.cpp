#include "GraphImage.h"

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "platform/FormatSettings.h"
#include "platform/Guard.h"
#include "platform/Printer.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {
constexpr int ScreenDpi = 96;

// Restores the screen canvas when a print pass ends, also by an exception.
struct PrintingScope {
    explicit PrintingScope(bool &flag) : Flag(flag) { Flag = true; }
    ~PrintingScope() { Flag = false; }
    bool &Flag;
};
} // namespace

TGraphImage::TGraphImage(TEventList *events, QWidget *parent) : QWidget(parent), FEventList(events)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(GraphCanvasFont(ScreenDpi));
    ResetCursor();
}

TColor TGraphImage::ChannelColour(int n)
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

TColor TGraphImage::HighContrastColour(int n)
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

void TGraphImage::SetHighContrast(bool on)
{
    FHighContrast = on;
    for (int n = 1; n <= 4; ++n)
        if (TDataSeries *s = FSeries[size_t(n - 1)])
            s->SetGraphColour(on ? HighContrastColour(n) : ChannelColour(n));
    update();
}

void TGraphImage::SetSeries(int n, TDataSeries *series)
{
    if (n < 1 || n > 4)
        throw EBoundsError(QStringLiteral("Index ") + QString::number(n) + QStringLiteral(" outwith bounds of 1 to ")
                           + QString::number(4));
    FSeries[size_t(n - 1)] = series;
    if (series)
        series->SetGraphColour(FHighContrast ? HighContrastColour(n) : ChannelColour(n));
}

TDataSeries *TGraphImage::Series(int n) const
{
    return n >= 1 && n <= 4 ? FSeries[size_t(n - 1)] : nullptr;
}

void TGraphImage::SetPrintRect(int left, int top, int width, int height)
{
    FPrintLeft = left;
    FPrintTop = top;
    FPrintWidth = width;
    FPrintHeight = height;
    FPrintLeftMargin = 0;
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

void TGraphImage::FitSize()
{
    for (TDataSeries *s : FSeries)
        if (s && s->IsSelected())
            FDisplayPoints = s->NumPoints();
    if (FZoom != 1.0)
        FZoom = std::clamp(FZoom, MinZoom(), MaxZoom());
    const QSize fitted = FZoom == 1.0 ? GraphMath::FitSize(FDisplayPoints, BoxSize())
                                      : GraphMath::FitSizeZoomed(FDisplayPoints, BoxSize(), ScaleWidth());
    if (fitted != size())
        resize(fitted);
}

double TGraphImage::MinZoom() const
{
    return FDisplayPoints > GraphMath::PositionsPerWidth ? double(GraphMath::PositionsPerWidth) / FDisplayPoints : 1.0;
}

double TGraphImage::MaxZoom() const
{
    const int w = BoxSize().width();
    return w > 0 ? std::max(1.0, 8.0 * GraphMath::PositionsPerWidth / w) : 1.0;
}

double TGraphImage::SetZoom(double zoom)
{
    FZoom = std::clamp(zoom, MinZoom(), MaxZoom());
    // Within a hair of the fixed scale is the fixed scale, drawn exactly as without zoom.
    if (std::abs(FZoom - 1.0) < 1e-9)
        FZoom = 1.0;
    return FZoom;
}

int TGraphImage::ScaleWidth() const
{
    const int w = BoxSize().width();
    if (FZoom == 1.0)
        return w;
    // Rounded down, so the whole trace at the least zoom still fits the box.
    return std::max(1, int(std::floor(w * FZoom + 1e-9)));
}

void TGraphImage::ZoomAt(double factor, int viewportX)
{
    QScrollArea *box = ScrollBox();
    const int scroll = box ? box->horizontalScrollBar()->value() : 0;
    const double oldScale = ScaleWidth();
    // The position (fractional) under the mouse.
    const double pos = (scroll + viewportX) * double(GraphMath::PositionsPerWidth) / oldScale;
    const double old = FZoom;
    double zoom = FZoom * factor;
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

std::array<QVector<TLabelPiece>, 4> TGraphImage::LayoutPieces() const
{
    std::array<QVector<TLabelPiece>, 4> pieces;
    for (size_t n = 0; n < 4; ++n) {
        const TDataSeries *s = FSeries[n];
        if (s && s->IsSelected() && s->NumPoints() > 0)
            pieces[n] = LayoutLabelPieces(*s, FEventList);
    }
    return pieces;
}

std::array<int, 4> TGraphImage::Records() const
{
    std::array<int, 4> records;
    for (size_t n = 0; n < 4; ++n) {
        const TDataSeries *s = FSeries[n];
        records[n] = s && s->IsSelected() && s->Event() ? s->Event()->Index() : -1;
    }
    return records;
}

void TGraphImage::Redraw()
{
    FitSize();
    ResetCursor();
    FPieces = {};
    if (FDisplayPoints > 0)
        FPieces = LayoutPieces();
    FRecords = Records();
    update();
}

void TGraphImage::Clear()
{
    FDisplayPoints = 0;
    Redraw();
}

void TGraphImage::ResetCursor()
{
    FCursorX = -1;
    FCursorY = -1;
}

int TGraphImage::PosToX(int pos) const
{
    if (FPrinting)
        return GraphMath::PosToX(pos, FPrintLeft, FPrintWidth);
    return GraphMath::PosToX(pos, 0, ScaleWidth());
}

int TGraphImage::ValueToY(int value) const
{
    if (FPrinting)
        return GraphMath::ValueToY(value, FPrintTop, FPrintHeight);
    return GraphMath::ValueToY(value, 0, height());
}

int TGraphImage::XToPos(int x) const
{
    return GraphMath::XToPos(x, ScaleWidth());
}

QRect TGraphImage::CursorRect() const
{
    return QRect(FCursorX - 6, FCursorY - 6, 13, 13);
}

void TGraphImage::SetCursor(int pos, int value)
{
    if (FCursorX >= 0)
        update(CursorRect());
    // An empty picture has nothing to point at.
    if (FDisplayPoints <= 0) {
        ResetCursor();
        return;
    }
    FCursorX = PosToX(pos);
    FCursorY = ValueToY(value);
    update(CursorRect());
    if (QScrollArea *box = ScrollBox()) {
        QScrollBar *bar = box->horizontalScrollBar();
        const int w = box->width();
        if (FCursorX - bar->value() > w)
            bar->setValue(FCursorX - w);
        if (FCursorX - bar->value() < 0)
            bar->setValue(FCursorX);
    }
}

void TGraphImage::AddTraces(TGraphPaintParams &params, const std::array<QVector<TLabelPiece>, 4> &pieces,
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

TGraphPaintParams TGraphImage::ScreenParams() const
{
    TGraphPaintParams params;
    params.Paper = false;
    params.Area = QRect(0, 0, width(), height());
    params.ScaleWidth = ScaleWidth();
    params.DisplayPoints = FDisplayPoints;
    AddTraces(params, FPieces, FRecords);
    params.Font = font();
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

TGraphPaintParams TGraphImage::PaperParams(int dotsPerInch) const
{
    TGraphPaintParams params;
    params.Paper = true;
    params.Area = PrintRect();
    params.ScaleWidth = FPrintWidth;
    params.DisplayPoints = FDisplayPoints;
    params.LeftMargin = FPrintLeftMargin;
    AddTraces(params, LayoutPieces(), Records());
    params.Font = GraphCanvasFont(dotsPerInch);
    if (FPrintFit && FDisplayPoints > GraphMath::PositionsPerWidth && FPrintWidth > 1) {
        // The last sample at the rectangle's right edge: (points - 1) * scale / 100 fits.
        params.ScaleWidth =
            std::max(1, int(qint64(FPrintWidth - 1) * GraphMath::PositionsPerWidth / (FDisplayPoints - 1)));
        params.GridStep = GraphMath::GridStep(params.ScaleWidth,
                                              QFontMetrics(params.Font).horizontalAdvance(QStringLiteral("000.0")));
    }
    // Three pixels of a 96-dpi screen: three printer pixels would be a hairline on paper.
    params.TraceWidth = std::max(3, 3 * dotsPerInch / ScreenDpi);
    params.DecimalSeparator = DisplayFormat().DecimalSeparator;
    return params;
}

QImage TGraphImage::Picture(const QRect &part) const
{
    const QRect r = part & rect();
    QImage tile(r.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    tile.fill(Qt::white);
    if (r.isEmpty())
        return tile;
    QPainter p(&tile);
    p.translate(-r.topLeft());
    PaintGraph(p, ScreenParams(), r);
    return tile;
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

void TGraphImage::DrawToCanvas(QPainter &painter)
{
    PrintingScope scope(FPrinting);
    FitSize();
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : ScreenDpi;
    const TGraphPaintParams params = PaperParams(dpi);
    // No background and no cursor on paper: the page keeps what others drew on it.
    PaintGraph(painter, params, params.Area);
}

void TGraphImage::DrawToPrinter()
{
    QPainter *canvas = Printer().Canvas();
    if (!canvas)
        return;
    DrawToCanvas(*canvas);
}

void TGraphImage::PrintPage()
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
