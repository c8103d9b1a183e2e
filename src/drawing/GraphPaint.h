#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

class QFontMetrics;
class QPainter;
class TDataSeries;
class TEventList;

// The scale arithmetic of a graph picture, kept free of widgets. Positions are 1-based
// sample positions, values -128 to 127; every division truncates toward zero.
namespace GraphMath {

constexpr int PositionsPerWidth = 100; // 4 seconds fill the box or the print rectangle
constexpr int ScrollBarHeight = 16;    // the scroll box's horizontal bar
constexpr int SamplesPerSecond = 25;

// left + (P - 1) * width / 100
int PosToX(int pos, int left, int width);
// top + (127 - V) * height / 256
int ValueToY(int value, int top, int height);
// The position under picture x coordinate X: X * 100 / boxWidth + 1.
int XToPos(int x, int boxWidth);
// The picture's size for a trace of displayPoints samples in a box of boxSize pixels.
QSize FitSize(int displayPoints, QSize boxSize);
// The same at a zoomed scale (scaleWidth pixels per 100 positions): at least the box,
// lower by the scroll bar when wider (when the last sample lies beyond the box).
QSize FitSizeZoomed(int displayPoints, QSize boxSize, int scaleWidth);
// Half seconds between time lines and labels at a scale, so that labels of labelWidth
// pixels keep apart: 1, 2, 4, 10, 20, 40, 100, ...
int GridStep(int scaleWidth, int labelWidth);
// Position of the k-th half-second line: 25 * k / 2, halves to the even neighbour.
int TimeLinePos(int k);
// Time labels and lines run while their position is below this.
inline int GridEnd(int displayPoints)
{
    return displayPoints > PositionsPerWidth ? displayPoints : PositionsPerWidth;
}
// "%2.1f" of seconds with the given decimal separator.
QString TimeLabelText(double seconds, QChar decimalSep);

} // namespace GraphMath

// One piece of a trace (an event and the events that continue it), with the text of
// its label block formatted when the piece was laid out: the events themselves may be
// gone by the time the picture is painted again.
struct TLabelPiece {
    int Start = 0;       // sample offset of the piece in the trace
    int SampleCount = 0; // samples of the piece
    QString Line1;       // "dd/mm/yy hh:nn:ss Rec:n"
    QString Line2;       // "Ch1 Up Fish"
};

// What one paint of a record needs: the screen picture, a rectangle of a printer page,
// or an image of either.
struct TGraphPaintParams {
    bool Paper = false;
    // Screen: (0, 0, picture width, picture height). Paper: the print rectangle.
    QRect Area;
    // The width that 100 positions fill: the scroll box on screen, the print rectangle
    // on paper.
    int ScaleWidth = 0;
    int DisplayPoints = 0;
    struct Trace {
        const int *Points = nullptr; // point 1 first
        int NumPoints = 0;
        int StartIndex = 0;
        QColor Colour;
        QVector<TLabelPiece> Pieces;
        // A reviewer's verdict on the record, beside its first label block; empty: none.
        QString Mark;
        QColor MarkColour;
    };
    QVector<Trace> Traces; // the selected series, in series order
    QFont Font;
    int TraceWidth = 3; // pen width of a trace in device pixels
    QChar DecimalSeparator = QLatin1Char('.');
    int CursorX = -1, CursorY = -1; // picture pixels; screen only, -1: no mark
    int GridStep = 1;               // half seconds from one time line to the next
    // Screen: the part of the picture in the scroll box's view; the level scale and the
    // label blocks are held inside it. Empty: the whole area.
    QRect Visible;
    // Paper: printer pixels free left of the print rectangle (a page's margin); the level
    // scale goes there when it fits, else inside the rectangle at its left edge.
    int LeftMargin = 0;
    // Screen, zoomed out below two pixels a sample: the trace is filled column by column.
    bool DenseColumns = false;

    int PosToX(int pos) const { return GraphMath::PosToX(pos, Paper ? Area.left() : 0, ScaleWidth); }
    int ValueToY(int value) const { return GraphMath::ValueToY(value, Paper ? Area.top() : 0, Area.height()); }
    // The part the view holds labels in: Visible on screen when set, else the area.
    QRect View() const { return !Paper && !Visible.isEmpty() ? (Visible & Area) : Area; }
    // Paper: the last position inside the print rectangle (100 at the fixed scale).
    int LastPaperPos() const;
};

// The band along the bottom of the area that holds the time labels; no grid line
// crosses it.
int TimeBandHeight(const QFontMetrics &fm);
// The column of the level scale: where it goes on paper or in the view on screen.
QRect LevelScaleRect(const TGraphPaintParams &params, const QFontMetrics &fm);
// The label block of a piece (both lines), centred over its span and, on screen, held
// inside the view while any of the span is in it. A piece of a sample or two still has
// one, over its first sample.
QRect LabelBlockRect(const TGraphPaintParams &params, const TLabelPiece &piece, const QFontMetrics &fm);
// Where a trace's verdict mark goes: a line of its own under its first label block,
// held in the area like the block. Empty when there is no mark.
QRect MarkRect(const TGraphPaintParams &params, const TGraphPaintParams::Trace &trace, const QFontMetrics &fm);

// One caption as painted: the label block of a piece, its lines' left edges and texts.
struct TCaption {
    int Trace = 0, Piece = 0; // indexes into params.Traces and its Pieces
    QRect Block;
    int X1 = 0, X2 = 0;
    QString Line1, Line2; // the piece's, shortened with an ellipsis where room ran out
};
// Every caption and mark of a picture: blocks laid out left to right, each held right of
// the one before, shortened at the area's right edge (dropped when not even a few
// characters fit); each trace's mark under its first block, held apart the same way.
struct TCaptionLayout {
    QVector<TCaption> Captions;
    QVector<QRect> Marks; // one per trace; empty: none
};
TCaptionLayout LayoutCaptions(const TGraphPaintParams &params, const QFontMetrics &fm);

// The canvas font of a printed picture: MS Sans Serif (a sans stand-in) at 8 points.
QFont GraphCanvasFont(int dotsPerInch);

// Lays out the label pieces of a series' trace: its event and every event that
// continues it on the channel. An event whose SampleCount is still 0 is counted from
// the file first. Empty when the series has no event or the list no longer holds it.
QVector<TLabelPiece> LayoutLabelPieces(const TDataSeries &series, TEventList *events);

// The one paint routine: background (screen only), grid with its time band and level
// scale, verdict marks (under the traces, so they never hide one), traces with their
// label blocks, then the cursor mark (screen only, XOR, so the painter must be on a
// QImage).
// Only what falls inside `exposed` (in the painter's coordinates) is drawn.
void PaintGraph(QPainter &painter, const TGraphPaintParams &params, const QRect &exposed);
