#pragma once

#include "GraphPaint.h"
#include "platform/Color.h"

#include <QImage>
#include <array>
#include <functional>

class QPaintDevice;
class QPainter;
class TDataSeries;
class TEventList;

// The picture of an event graph without a window: time grid, level grid, the selected
// trace with the label blocks of its event pieces, and the cursor mark, at the size a
// box of the graph's gives it. Only what is asked for is painted, so no bitmap of the
// full width is ever held. The same routine draws into a print rectangle. The viewer's
// picture widget is one of these; the command line draws with one of its own.
class TGraphPicture {
public:
    // The resolution the screen picture is drawn for.
    static constexpr int ScreenDpi = 96;

    explicit TGraphPicture(TEventList *events = nullptr);
    virtual ~TGraphPicture() = default;

    // The list whose events label the trace; not owned.
    TEventList *EventList() const { return FEventList; }
    void SetEventList(TEventList *events) { FEventList = events; }

    // Series n (1 to 4), not owned; gives it its channel colour. EBoundsError otherwise.
    void SetSeries(int n, TDataSeries *series);
    TDataSeries *Series(int n) const;
    static TColor ChannelColour(int n);
    // A palette whose four colours all read well on white (channel 4's yellow does not);
    // off by default. Switching recolours the series set here.
    static TColor HighContrastColour(int n);
    void SetHighContrast(bool on);
    bool HighContrast() const { return FHighContrast; }

    // The print rectangle in printer pixels, with no margin beside it for the level scale.
    void SetPrintRect(int left, int top, int width, int height);
    // Printer pixels between a page's left and top edges and a graph printed on its own.
    static constexpr int PrintMargin = 200;
    // The rectangle of a graph alone on a page: PrintMargin in from the left and top, and
    // (as it always was) a width and height of the page's less the margin.
    // The margin left of it holds the level scale.
    void SetPagePrintRect(int pageWidth, int pageHeight)
    {
        SetPrintRect(PrintMargin, PrintMargin, pageWidth - PrintMargin, pageHeight - PrintMargin);
        FPrintLeftMargin = PrintMargin;
    }
    // Paper at the fixed scale (100 positions per print rectangle, the first 4 seconds)
    // or, when fit is set, the whole trace fitted to the rectangle's width: a short trace
    // widened, a long one narrowed.
    void SetPrintFit(bool fit) { FPrintFit = fit; }
    bool PrintFit() const { return FPrintFit; }
    QRect PrintRect() const { return QRect(FPrintLeft, FPrintTop, FPrintWidth, FPrintHeight); }

    void Redraw();
    // A blank picture for a graph that shows no record (its series were let go).
    void Clear();
    void FitSize();
    // Moves the cursor mark to position P (1-based) and value V.
    void SetCursor(int pos, int value);
    void ResetCursor();
    int XToPos(int x) const;
    // The mapping of the canvas drawn on: the screen picture, or the print rectangle
    // while a print pass runs.
    int PosToX(int pos) const;
    int ValueToY(int value) const;

    // The graph into the print rectangle of the printer's current page.
    void DrawToPrinter();
    // The same print pass onto any painter: a printer page, or an image of one.
    void DrawToCanvas(QPainter &painter);
    // One print job, "Brenmoor Log Print", of one page with the graph.
    void PrintPage();

    // What a print pass onto device paints: the print rectangle less, when the level
    // scale has no margin beside it, the scale's column at its left, so a trace starts
    // clear of the scale; with fit set, the whole trace across the rest, however short
    // or long it is.
    TGraphPaintParams PaperParams(const QPaintDevice &device) const;

    // The shown time scale: 1 is 100 positions (4 s) per box width. Zooming changes the
    // screen only; paper keeps the fixed scale of 100 positions per print rectangle.
    double Zoom() const { return FZoom; }
    // Clamped to MinZoom..MaxZoom; returns the zoom set. Redraw afterwards.
    double SetZoom(double zoom);
    // The whole trace in the box.
    double MinZoom() const;
    // Eight pixels per sample, or FitZoom when that is more.
    double MaxZoom() const;
    // The whole trace across the box, however short or long: the least zoom for a long
    // trace, a short one widened until its last sample is at the right edge.
    double FitZoom() const;
    // Pixels that 100 positions take on screen at the shown zoom.
    int ScaleWidth() const;

    int DisplayPoints() const { return FDisplayPoints; }
    bool Printing() const { return FPrinting; }
    int CursorX() const { return FCursorX; }
    int CursorY() const { return FCursorY; }
    // The box the picture is shown in; without a window, the one set here (empty: the
    // picture's own size).
    virtual QSize BoxSize() const;
    void SetBoxSize(QSize box) { FBoxSize = box; }
    // The part of the picture in the box's view: without a window, the box's width from
    // the left edge.
    virtual QRect VisibleRect() const;
    // The picture's size as FitSize made it.
    virtual QSize PictureSize() const { return FSize; }

    // The screen picture as shown, cursor mark included: the whole of it, or one part.
    QImage Picture() const { return Picture(QRect(QPoint(0, 0), PictureSize())); }
    QImage Picture(const QRect &part) const;

    // The verdict shown beside a record's label block, asked for by event index at every
    // paint, on screen and on paper; false: none.
    using TRecordMarkLookup = std::function<bool(int eventIndex, QString &text, QColor &colour)>;
    TRecordMarkLookup RecordMark;

protected:
    // A window showing the picture repaints a part of it (empty: all) or takes a new size.
    virtual void Changed(const QRect &) {}
    virtual void Resized(QSize) {}
    // The font of the screen picture: the system font.
    virtual QFont CanvasFont() const;
    TGraphPaintParams ScreenParams() const;
    QRect CursorRect() const;

private:
    void AddTraces(TGraphPaintParams &params, const std::array<QVector<TLabelPiece>, 4> &pieces,
                   const std::array<int, 4> &records) const;
    // The event index each selected series shows, -1 for none.
    std::array<int, 4> Records() const;
    std::array<QVector<TLabelPiece>, 4> LayoutPieces() const;

    TEventList *FEventList = nullptr;
    std::array<TDataSeries *, 4> FSeries{};
    std::array<QVector<TLabelPiece>, 4> FPieces; // laid out at the last Redraw
    std::array<int, 4> FRecords{-1, -1, -1, -1}; // the records shown at the last Redraw
    int FDisplayPoints = 0;
    bool FPrinting = false;
    int FPrintLeft = 0, FPrintTop = 0, FPrintWidth = 0, FPrintHeight = 0;
    int FPrintLeftMargin = 0;
    bool FPrintFit = false;
    int FCursorX = -1, FCursorY = -1;
    double FZoom = 1.0;
    bool FHighContrast = false;
    QSize FSize, FBoxSize;
};
