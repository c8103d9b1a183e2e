#pragma once

#include "GraphPaint.h"
#include "platform/Color.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <functional>

class QPainter;
class QScrollArea;
class TDataSeries;
class TEventList;

// The picture of an event graph: time grid, level grid, the selected trace with the
// label blocks of its event pieces, and the cursor mark. It sits in the graph's scroll
// box with the full width of the trace; painting draws only what is exposed, so no
// bitmap of that width is ever held. The same routine draws into a print rectangle.
class TGraphImage : public QWidget {
    Q_OBJECT
public:
    using TMouseDownEvent =
        std::function<void(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;

    explicit TGraphImage(TEventList *events = nullptr, QWidget *parent = nullptr);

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
    // or, when fit is set, the whole trace fitted to the rectangle's width.
    void SetPrintFit(bool fit) { FPrintFit = fit; }
    bool PrintFit() const { return FPrintFit; }
    QRect PrintRect() const { return QRect(FPrintLeft, FPrintTop, FPrintWidth, FPrintHeight); }

    void Redraw();
    // A blank picture for a graph that shows no record (its series were let go).
    void Clear();
    void FitSize();
    // Moves the cursor mark to position P (1-based) and value V, and scrolls it into view.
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

    // The shown time scale: 1 is 100 positions (4 s) per box width. Zooming changes the
    // screen only; paper keeps the fixed scale of 100 positions per print rectangle.
    double Zoom() const { return FZoom; }
    // Clamped to MinZoom..MaxZoom; returns the zoom set. Redraw afterwards.
    double SetZoom(double zoom);
    // The whole trace in the box.
    double MinZoom() const;
    // Eight pixels per sample.
    double MaxZoom() const;
    // Pixels that 100 positions take on screen at the shown zoom.
    int ScaleWidth() const;
    // Zooms by factor keeping the position under viewport x of the scroll box in place.
    void ZoomAt(double factor, int viewportX);

    int DisplayPoints() const { return FDisplayPoints; }
    bool Printing() const { return FPrinting; }
    int CursorX() const { return FCursorX; }
    int CursorY() const { return FCursorY; }
    // The scroll box's size, or the picture's own when it is in none.
    QSize BoxSize() const;
    // The part of the picture in the scroll box's view (the whole picture outside one).
    QRect VisibleRect() const;
    QScrollArea *ScrollBox() const;

    // The screen picture as shown, cursor mark included: the whole of it, or one part.
    QImage Picture() const { return Picture(rect()); }
    QImage Picture(const QRect &part) const;

    TMouseDownEvent OnMouseDown;

    // The verdict shown beside a record's label block, asked for by event index at every
    // paint, on screen and on paper; false: none.
    using TRecordMarkLookup = std::function<bool(int eventIndex, QString &text, QColor &colour)>;
    TRecordMarkLookup RecordMark;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TGraphPaintParams ScreenParams() const;
    TGraphPaintParams PaperParams(int dotsPerInch) const;
    void AddTraces(TGraphPaintParams &params, const std::array<QVector<TLabelPiece>, 4> &pieces,
                   const std::array<int, 4> &records) const;
    // The event index each selected series shows, -1 for none.
    std::array<int, 4> Records() const;
    std::array<QVector<TLabelPiece>, 4> LayoutPieces() const;
    QRect CursorRect() const;
    // The level scale and the label blocks are held in the view: a scroll moves them.
    void ViewScrolled();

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
};
