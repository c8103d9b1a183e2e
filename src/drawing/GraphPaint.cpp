#include "GraphPaint.h"

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "eventlog/TraceReader.h"
#include "platform/DateTime.h"
#include "platform/FormatSettings.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <climits>
#include <cmath>

namespace GraphMath {

int PosToX(int pos, int left, int width)
{
    // 64-bit product: long traces on printer pixels overflow 32 bits in between.
    return left + int(qint64(pos - 1) * width / PositionsPerWidth);
}

int ValueToY(int value, int top, int height)
{
    return top + int(qint64(127 - value) * height / 256);
}

int XToPos(int x, int boxWidth)
{
    if (boxWidth <= 0)
        return 1;
    return int(qint64(x) * PositionsPerWidth / boxWidth) + 1;
}

QSize FitSize(int displayPoints, QSize boxSize)
{
    if (displayPoints >= PositionsPerWidth)
        return QSize(int(qint64(boxSize.width()) * displayPoints / PositionsPerWidth),
                     boxSize.height() - ScrollBarHeight);
    return boxSize;
}

QSize FitSizeZoomed(int displayPoints, QSize boxSize, int scaleWidth)
{
    const int wide = int(qint64(scaleWidth) * std::max(displayPoints, 0) / PositionsPerWidth);
    // Wider than the box only when the last sample does not fit in it.
    const int last = int(qint64(scaleWidth) * std::max(displayPoints - 1, 0) / PositionsPerWidth);
    if (wide > boxSize.width() && last >= boxSize.width())
        return QSize(wide, boxSize.height() - ScrollBarHeight);
    return boxSize;
}

int GridStep(int scaleWidth, int labelWidth)
{
    // Pixels per half second.
    const double half = scaleWidth * (SamplesPerSecond / 2.0) / PositionsPerWidth;
    const int room = labelWidth + 8;
    for (int decade = 1;; decade *= 10)
        for (int m : {1, 2, 4})
            if (half * m * decade >= room || decade > 100000)
                return m * decade;
}

int TimeLinePos(int k)
{
    // 25 * k / 2 is a whole number or a half: a half goes to the even neighbour.
    const int twice = SamplesPerSecond * k;
    const int whole = twice / 2;
    if (twice % 2 == 0)
        return whole;
    return whole % 2 == 0 ? whole : whole + 1;
}

QString TimeLabelText(double seconds, QChar decimalSep)
{
    QString text = QString::asprintf("%2.1f", seconds);
    text.replace(QLatin1Char('.'), decimalSep);
    return text;
}

} // namespace GraphMath

QFont GraphCanvasFont(int dotsPerInch)
{
    // MS Sans Serif has no metric-compatible font here: a sans stands in.
    static const bool substituted = [] {
        if (QFont::substitutes(QStringLiteral("MS Sans Serif")).isEmpty())
            QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(std::max(1, int(std::lround(8.0 * dotsPerInch / 72.0))));
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

QVector<TLabelPiece> LayoutLabelPieces(const TDataSeries &series, TEventList *events)
{
    QVector<TLabelPiece> pieces;
    TEvent *e = series.Event();
    if (!e || !events)
        return pieces;
    const TFormatSettings &fmt = DisplayFormat();
    int start = 0;
    for (;;) {
        if (e->SampleCount() == 0)
            e->SetSampleCount(TTraceReader(*events).CountSamples(e->Channel(), e->FilePos()));
        TLabelPiece piece;
        piece.Start = start;
        piece.SampleCount = e->SampleCount();
        piece.Line1 = FormatDateTime(e->StartTime(), fmt.DateSeparator, fmt.TimeSeparator) + QStringLiteral(" Rec:")
                      + QString::number(e->Index() + 1);
        piece.Line2 = QStringLiteral("Ch%1 %2 %3").arg(e->Channel()).arg(e->DirectionText(), e->KindText());
        pieces.append(piece);
        start += e->SampleCount();
        const int next = events->TraceNext(e->Index());
        if (next < 0 || next >= events->Count())
            break;
        e = events->Event(next);
    }
    return pieces;
}

namespace {

// Dotted (3 on, 3 off) and dashed (18 on, 6 off) one-pixel lines, as classic cosmetic
// pens draw them. The dashes are laid out from the line's own start point, so a part
// painted on its own shows them exactly where the whole picture has them, whatever
// the paint engine does with a clipped line.
struct Dashes {
    int On, Off;
};
constexpr Dashes Dotted{3, 3};
constexpr Dashes Dashed{18, 6};

// From x0 (included) to x1 (excluded) at y, only the dashes that reach [lo, hi].
void HLine(QPainter &p, int x0, int x1, int y, Dashes d, int lo, int hi)
{
    const int period = d.On + d.Off;
    int x = x0 + std::max(0, (lo - x0) / period - 1) * period;
    for (; x < x1 && x <= hi; x += period)
        p.fillRect(QRect(x, y, std::min(d.On, x1 - x), 1), Qt::black);
}

// From y0 (included) up to y1 (excluded) at x.
void VLine(QPainter &p, int x, int y0, int y1, Dashes d, int lo, int hi)
{
    const int period = d.On + d.Off;
    int y = y0 - std::max(0, (y0 - hi) / period - 1) * period;
    for (; y > y1 && y >= lo; y -= period) {
        const int len = std::min(d.On, y - y1);
        p.fillRect(QRect(x, y - len + 1, 1, len), Qt::black);
    }
}

void PaintTimeGrid(QPainter &p, const TGraphPaintParams &g, const QRect &exposed, const QFontMetrics &fm)
{
    const int end = GraphMath::GridEnd(g.DisplayPoints);
    const int left = g.Area.left();
    const int width = g.Area.width();
    const int bottom = g.Area.top() + g.Area.height();
    const int textHeight = fm.height();
    // The lines stop above the band that holds the labels.
    const int bandTop = bottom - TimeBandHeight(fm);
    const int yTop = g.ValueToY(128), yBottom = std::min(g.ValueToY(-127), bandTop - 1);
    // A label is at most this far from its line.
    const int reach = fm.horizontalAdvance(QStringLiteral("0000.0")) + 2;
    // Skip the lines left of the exposed part without walking them one by one.
    int k = 0;
    if (g.ScaleWidth > 0) {
        const int firstPos =
            GraphMath::XToPos(std::max(0, exposed.left() - reach - (g.Paper ? left : 0)), g.ScaleWidth);
        k = std::max(0, (firstPos - 2) * 2 / GraphMath::SamplesPerSecond);
    }
    const int step = std::max(1, g.GridStep);
    k -= k % step;
    for (int pos = GraphMath::TimeLinePos(k); pos < end; pos = GraphMath::TimeLinePos(k += step)) {
        const int x = g.PosToX(pos);
        if (x - reach > exposed.right())
            break;
        if (pos > 1 && x >= exposed.left() && x <= exposed.right() && yBottom > yTop)
            VLine(p, x, yBottom, yTop, Dotted, exposed.top(), exposed.bottom());
        const QString text = GraphMath::TimeLabelText(k * 0.5, g.DecimalSeparator);
        const int tw = fm.horizontalAdvance(text);
        int tx = x - tw / 2;
        if (tx < left) {
            if (g.Paper)
                continue;
            tx = left;
        } else if (tx + tw > left + width) {
            if (g.Paper)
                continue;
            tx = left + width - tw;
        }
        p.setPen(Qt::black);
        p.drawText(tx, bottom - textHeight - 2 + fm.ascent(), text);
    }
}

void PaintLevelGrid(QPainter &p, const TGraphPaintParams &g, const QRect &exposed, const QFontMetrics &fm)
{
    const int from = g.PosToX(0);
    const int to = g.PosToX(GraphMath::GridEnd(g.DisplayPoints));
    const int bandTop = g.Area.top() + g.Area.height() - TimeBandHeight(fm);
    for (int k = 1; k <= 7; ++k) {
        const int v = 96 - 32 * (k - 1);
        const int y = g.ValueToY(v);
        if (y >= bandTop)
            continue;
        if (y >= exposed.top() && y <= exposed.bottom())
            HLine(p, from, to, y, v == 0 ? Dashed : Dotted, exposed.left(), exposed.right());
    }
}

// The values of the level lines beside them, in the units of the cursor's Y reading.
void PaintLevelScale(QPainter &p, const TGraphPaintParams &g, const QRect &exposed, const QFontMetrics &fm)
{
    const QRect column = LevelScaleRect(g, fm);
    // Paper draws a whole rectangle at once: its margin is drawn with it.
    const bool inMargin = g.Paper && column.right() < g.Area.left();
    if (!inMargin && !column.intersects(exposed))
        return;
    const int h = fm.height();
    const int bandTop = g.Area.top() + g.Area.height() - TimeBandHeight(fm);
    // Lines closer than a text height apart keep every other value.
    const int spacing = g.ValueToY(0) - g.ValueToY(32);
    const int every = spacing >= h + 1 ? 1 : 2;
    p.save();
    if (inMargin)
        p.setClipRect(column);
    p.setPen(Qt::black);
    for (int k = 1; k <= 7; ++k) {
        const int v = 96 - 32 * (k - 1);
        if ((k - 4) % every != 0)
            continue;
        const int y = g.ValueToY(v);
        const int top = y - h / 2;
        if (top + h > bandTop || top < g.Area.top())
            continue;
        const QString text = QString::number(v);
        const int tw = fm.horizontalAdvance(text);
        const int x = column.right() + 1 - 2 - tw;
        // In the picture the values sit on white: the grid lines stop short of them.
        if (!inMargin)
            p.fillRect(QRect(column.left(), top, column.width() + h / 3, h), Qt::white);
        p.drawText(x, top + fm.ascent(), text);
    }
    p.restore();
}

// A trace zoomed out until samples crowd the pixel columns: thousands of short wide-pen
// segments cost far more than the picture needs. Each column is filled over the span the
// line crosses in it, as wide as the pen.
void PaintDenseTrace(QPainter &p, const TGraphPaintParams &g, const TGraphPaintParams::Trace &t, int first, int last,
                     const QRect &exposed)
{
    const int x0 = exposed.left() - g.TraceWidth, x1 = exposed.right() + g.TraceWidth;
    const int columns = x1 - x0 + 1;
    if (columns <= 0)
        return;
    QVector<int> lo(columns, INT_MAX), hi(columns, INT_MIN);
    auto mark = [&](int x, int ya, int yb) {
        if (x < x0 || x > x1)
            return;
        const int c = x - x0;
        lo[c] = std::min({lo[c], ya, yb});
        hi[c] = std::max({hi[c], ya, yb});
    };
    int px = g.PosToX(t.StartIndex + first), py = g.ValueToY(t.Points[first - 1]);
    mark(px, py, py);
    for (int i = first + 1; i <= last; ++i) {
        const int x = g.PosToX(t.StartIndex + i), y = g.ValueToY(t.Points[i - 1]);
        if (x == px || x < x0 || px > x1) {
            mark(x, py, y);
        } else {
            // The span of the line within each column it crosses, half a column either side.
            const double slope = double(y - py) / (x - px);
            for (int c = std::max(px, x0); c <= std::min(x, x1); ++c) {
                const double a = py + slope * std::clamp(c - 0.5 - px, 0.0, double(x - px));
                const double b = py + slope * std::clamp(c + 0.5 - px, 0.0, double(x - px));
                mark(c, int(std::lround(a)), int(std::lround(b)));
            }
        }
        px = x;
        py = y;
    }
    const int half = g.TraceWidth / 2;
    for (int c = 0; c < columns; ++c)
        if (lo[c] <= hi[c])
            p.fillRect(QRect(x0 + c - half, lo[c] - half, g.TraceWidth, hi[c] - lo[c] + g.TraceWidth), t.Colour);
}

void PaintTrace(QPainter &p, const TGraphPaintParams &g, const TGraphPaintParams::Trace &t, const QRect &exposed)
{
    const int count = g.Paper ? std::min(t.NumPoints, g.LastPaperPos() - t.StartIndex) : t.NumPoints;
    if (count <= 0)
        return;
    QPen pen(t.Colour, g.TraceWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // Only the points whose segments can reach the exposed part, with room for the pen.
    constexpr int margin = 4;
    const int origin = g.Paper ? g.Area.left() : 0;
    const int xLeft = exposed.left() - margin - origin;
    const int xRight = exposed.right() + margin - origin;
    auto localX = [&](int i) { return GraphMath::PosToX(t.StartIndex + i, 0, g.ScaleWidth); };
    int first = 1, last = count;
    if (g.ScaleWidth > 0) {
        first = std::clamp(GraphMath::XToPos(std::max(0, xLeft), g.ScaleWidth) - t.StartIndex - 2, 1, count);
        last = std::clamp(GraphMath::XToPos(std::max(0, xRight), g.ScaleWidth) - t.StartIndex + 2, 1, count);
        while (first > 1 && localX(first) >= xLeft)
            --first;
        while (last < count && localX(last) <= xRight)
            ++last;
    }
    if (first > last)
        return;
    if (g.DenseColumns && !g.Paper) {
        PaintDenseTrace(p, g, t, first, last, exposed);
        return;
    }
    QVector<QPoint> points;
    points.reserve(last - first + 1);
    for (int i = first; i <= last; ++i)
        points.append(QPoint(g.PosToX(t.StartIndex + i), g.ValueToY(t.Points[i - 1])));
    // A lone point draws nothing: the pen only moves to it.
    if (points.size() > 1)
        p.drawPolyline(points.constData(), int(points.size()));
}

// The least x of a label line: the area's left edge, or right of the level scale when
// that stands at the edge inside the area.
int LabelLeftLimit(const TGraphPaintParams &g, const QFontMetrics &fm)
{
    const int left = g.Paper ? g.Area.left() : 0;
    const QRect scale = LevelScaleRect(g, fm);
    if (scale.right() >= left && scale.left() <= left + fm.height())
        return scale.right() + 1 + fm.height() / 3;
    return left;
}

// A label block's place: the block of both lines and the lines' own left edges.
struct TBlockPlace {
    QRect Block;
    int X1 = 0, X2 = 0;
    bool Shown = false;
};

TBlockPlace PlaceBlock(const TGraphPaintParams &g, const TLabelPiece &piece, const QFontMetrics &fm)
{
    TBlockPlace place;
    const int top = g.Paper ? g.Area.top() + g.Area.height() / 16 : g.Area.height() / 4;
    const int h = fm.height();
    // From the piece's first sample to its last: a piece of one sample has a span of no
    // width, and still its block.
    int left = g.PosToX(piece.Start + 1);
    int w = std::max(0, g.PosToX(piece.Start + piece.SampleCount) - left);
    if (g.Paper) {
        // Centred over the part of its span that lies in the print rectangle, so a trace
        // longer than the rectangle keeps its labels.
        const int l = std::max(left, g.Area.left());
        const int r = std::min(left + w, g.Area.left() + g.Area.width() - 1);
        if (r < l)
            return place;
        left = l;
        w = r - l;
    }
    const int w1 = fm.horizontalAdvance(piece.Line1);
    const int w2 = fm.horizontalAdvance(piece.Line2);
    const int bw = std::max(w1, w2);
    const int centred = left + (w - bw) / 2;
    int x = centred;
    if (!g.Paper) {
        // Held in the view (right of the level scale) while any of its span is in it:
        // the counter's call of a long trace stays readable wherever it is scrolled to.
        const QRect view = g.View();
        const int vl = LevelScaleRect(g, fm).right() + 1 + h / 3;
        const int vr = view.left() + view.width();
        const int spanL = left, spanR = left + w;
        if (spanR > vl && spanL < vr) {
            if (x < vl)
                x = std::max(centred, std::min(vl, spanR - bw));
            if (x + bw > vr)
                x = std::min(x, std::max(vr - bw, spanL));
        }
    }
    const int shift = x - centred;
    // At the ends of the picture moved inward, and clear of a level scale drawn inside.
    const int areaLeft = LabelLeftLimit(g, fm);
    const int areaRight = (g.Paper ? g.Area.left() : 0) + g.Area.width();
    auto inside = [&](int lx, int tw) { return std::max(areaLeft, std::min(lx, areaRight - tw)); };
    place.X1 = inside(left + (w - w1) / 2 + shift, w1);
    place.X2 = inside(left + (w - w2) / 2 + shift, w2);
    const int bl = std::min(place.X1, place.X2);
    place.Block = QRect(bl, top, std::max(place.X1 + w1, place.X2 + w2) - bl, 2 * h);
    place.Shown = true;
    return place;
}

void PaintLabels(QPainter &p, const TCaptionLayout &layout, int trace, const QRect &exposed, const QFontMetrics &fm)
{
    p.setPen(Qt::black);
    const int h = fm.height();
    for (const TCaption &c : layout.Captions) {
        if (c.Trace != trace || !c.Block.intersects(exposed))
            continue;
        p.drawText(c.X1, c.Block.top() + fm.ascent(), c.Line1);
        p.drawText(c.X2, c.Block.top() + h + fm.ascent(), c.Line2);
    }
}

void PaintMark(QPainter &p, const TGraphPaintParams::Trace &t, const QRect &r, const QRect &exposed,
               const QFontMetrics &fm)
{
    if (r.isEmpty() || !r.intersects(exposed))
        return;
    const int h = fm.height();
    const int box = std::max(4, h - 4);
    p.fillRect(QRect(r.left(), r.top() + (h - box) / 2, box, box), t.MarkColour);
    p.setPen(t.MarkColour);
    p.drawText(r.left() + box + h / 3, r.top() + fm.ascent(), t.Mark);
}

void PaintCursor(QPainter &p, const TGraphPaintParams &g)
{
    if (g.CursorX < 0)
        return;
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRect(QPoint(g.CursorX - 5, g.CursorY - 5), QPoint(g.CursorX + 4, g.CursorY + 4)));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(Qt::NoBrush);
}

} // namespace

int TGraphPaintParams::LastPaperPos() const
{
    if (ScaleWidth <= 0)
        return 0;
    // The last P with (P - 1) * ScaleWidth / 100 inside the rectangle's width.
    return int(qint64(std::max(0, Area.width() - 1)) * GraphMath::PositionsPerWidth / ScaleWidth) + 1;
}

int TimeBandHeight(const QFontMetrics &fm)
{
    return fm.height() + 4;
}

QRect LevelScaleRect(const TGraphPaintParams &g, const QFontMetrics &fm)
{
    const int w = fm.horizontalAdvance(QStringLiteral("-96")) + 4;
    if (g.Paper) {
        const int gap = fm.height() / 3;
        if (g.LeftMargin >= w + gap)
            return QRect(g.Area.left() - gap - w, g.Area.top(), w, g.Area.height());
        return QRect(g.Area.left(), g.Area.top(), w, g.Area.height());
    }
    const QRect view = g.View();
    return QRect(view.left(), g.Area.top(), w, g.Area.height());
}

QRect LabelBlockRect(const TGraphPaintParams &g, const TLabelPiece &piece, const QFontMetrics &fm)
{
    const TBlockPlace place = PlaceBlock(g, piece, fm);
    return place.Shown ? place.Block : QRect();
}

QRect MarkRect(const TGraphPaintParams &g, const TGraphPaintParams::Trace &t, const QFontMetrics &fm)
{
    TGraphPaintParams one = g;
    one.Traces = {t};
    return LayoutCaptions(one, fm).Marks.value(0);
}

namespace {
// Moves a caption right by dx.
void Shift(TCaption &c, int dx)
{
    c.Block.translate(dx, 0);
    c.X1 += dx;
    c.X2 += dx;
}
} // namespace

TCaptionLayout LayoutCaptions(const TGraphPaintParams &g, const QFontMetrics &fm)
{
    TCaptionLayout out;
    out.Marks.resize(g.Traces.size());
    const int h = fm.height();
    const int gap = std::max(2, h / 2);
    const int areaLeft = LabelLeftLimit(g, fm);
    const int areaRight = (g.Paper ? g.Area.left() : 0) + g.Area.width();
    // Less room than this holds nothing readable.
    const int least = fm.horizontalAdvance(QStringLiteral("00/00/00"));
    QVector<TCaption> all;
    for (int ti = 0; ti < g.Traces.size(); ++ti)
        for (int pi = 0; pi < g.Traces[ti].Pieces.size(); ++pi) {
            const TLabelPiece &piece = g.Traces[ti].Pieces[pi];
            const TBlockPlace place = PlaceBlock(g, piece, fm);
            if (place.Shown)
                all.append(TCaption{ti, pi, place.Block, place.X1, place.X2, piece.Line1, piece.Line2});
        }
    std::stable_sort(all.begin(), all.end(),
                     [](const TCaption &a, const TCaption &b) { return a.Block.left() < b.Block.left(); });
    int next = INT_MIN;
    for (TCaption c : all) {
        if (c.Block.left() < next)
            Shift(c, next - c.Block.left());
        if (c.Block.left() + c.Block.width() > areaRight) {
            const int room = areaRight - c.Block.left();
            if (room < least)
                continue;
            c.Line1 = fm.elidedText(c.Line1, Qt::ElideRight, room);
            c.Line2 = fm.elidedText(c.Line2, Qt::ElideRight, room);
            const int w1 = fm.horizontalAdvance(c.Line1), w2 = fm.horizontalAdvance(c.Line2);
            c.X1 = std::max(c.Block.left(), std::min(c.X1, areaRight - w1));
            c.X2 = std::max(c.Block.left(), std::min(c.X2, areaRight - w2));
            const int l = std::min(c.X1, c.X2);
            c.Block = QRect(l, c.Block.top(), std::max(c.X1 + w1, c.X2 + w2) - l, c.Block.height());
        }
        next = c.Block.left() + c.Block.width() + gap;
        out.Captions.append(c);
    }
    // A mark on a line of its own under its trace's first block, so it never covers a label.
    QVector<int> order;
    for (int ti = 0; ti < g.Traces.size(); ++ti) {
        const TGraphPaintParams::Trace &t = g.Traces[ti];
        if (t.Mark.isEmpty())
            continue;
        const auto first = std::find_if(out.Captions.cbegin(), out.Captions.cend(),
                                        [ti](const TCaption &c) { return c.Trace == ti; });
        if (first == out.Captions.cend())
            continue;
        const int markWidth = std::max(4, h - 4) + h / 3 + fm.horizontalAdvance(t.Mark);
        int x = first->Block.left() + (first->Block.width() - markWidth) / 2;
        x = std::max(areaLeft, std::min(x, areaRight - markWidth));
        out.Marks[ti] = QRect(x, first->Block.bottom() + 1, markWidth, h);
        order.append(ti);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return out.Marks[a].left() < out.Marks[b].left(); });
    next = INT_MIN;
    for (int ti : order) {
        QRect &r = out.Marks[ti];
        if (r.left() < next)
            r.moveLeft(next);
        next = r.left() + r.width() + gap;
    }
    return out;
}

void PaintGraph(QPainter &p, const TGraphPaintParams &g, const QRect &exposed)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    p.setClipRect(g.Paper ? (exposed & g.Area) : exposed);
    p.setFont(g.Font);
    if (!g.Paper)
        p.fillRect(exposed, Qt::white);
    if (g.DisplayPoints > 0) {
        const QFontMetrics fm(g.Font, p.device());
        PaintTimeGrid(p, g, exposed, fm);
        PaintLevelGrid(p, g, exposed, fm);
        if (g.Paper && g.LeftMargin > 0) {
            // The page's margin beside the rectangle holds the level scale.
            p.setClipping(false);
            PaintLevelScale(p, g, exposed, fm);
            p.setClipRect(exposed & g.Area);
        } else {
            PaintLevelScale(p, g, exposed, fm);
        }
        const TCaptionLayout layout = LayoutCaptions(g, fm);
        // The grid stops short of the captions and marks: white under them, before the traces.
        const int pad = std::max(1, fm.height() / 6);
        for (const TCaption &c : layout.Captions)
            p.fillRect(c.Block.adjusted(-pad, -pad, pad, pad) & exposed, Qt::white);
        for (const QRect &r : layout.Marks)
            if (!r.isEmpty())
                p.fillRect(r.adjusted(-pad, 0, pad, pad) & exposed, Qt::white);
        for (int i = 0; i < g.Traces.size(); ++i)
            PaintMark(p, g.Traces[i], layout.Marks[i], exposed, fm);
        for (int i = 0; i < g.Traces.size(); ++i) {
            PaintTrace(p, g, g.Traces[i], exposed);
            PaintLabels(p, layout, i, exposed, fm);
        }
    }
    if (!g.Paper)
        PaintCursor(p, g);
    p.restore();
}
