#include "GraphPaint.h"

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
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
    if (wide > boxSize.width())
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
            e->SetSampleCount(events->DataFile()->CountSamples(e->Channel(), e->FilePos()));
        TLabelPiece piece;
        piece.Start = start;
        piece.SampleCount = e->SampleCount();
        piece.Line1 = FormatDateTime(e->StartTime(), fmt.DateSeparator, fmt.TimeSeparator) + QStringLiteral(" Rec:")
                      + QString::number(e->Index() + 1);
        piece.Line2 = QStringLiteral("Ch%1 %2 %3").arg(e->Channel()).arg(e->DirectionText(), e->KindText());
        pieces.append(piece);
        start += e->SampleCount();
        const int next = events->NextEventOnChannel(e->Index());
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
    const int yTop = g.ValueToY(128), yBottom = g.ValueToY(-127);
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
        if (pos > 1 && x >= exposed.left() && x <= exposed.right())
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

void PaintLevelGrid(QPainter &p, const TGraphPaintParams &g, const QRect &exposed)
{
    const int from = g.PosToX(0);
    const int to = g.PosToX(GraphMath::GridEnd(g.DisplayPoints));
    for (int k = 1; k <= 7; ++k) {
        const int v = 96 - 32 * (k - 1);
        const int y = g.ValueToY(v);
        if (y >= exposed.top() && y <= exposed.bottom())
            HLine(p, from, to, y, v == 0 ? Dashed : Dotted, exposed.left(), exposed.right());
    }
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
    const int count = g.Paper ? std::min(t.NumPoints, GraphMath::PositionsPerWidth) : t.NumPoints;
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

void PaintLabels(QPainter &p, const TGraphPaintParams &g, const TGraphPaintParams::Trace &t, const QRect &exposed,
                 const QFontMetrics &fm)
{
    p.setPen(Qt::black);
    const int top = g.Paper ? g.Area.top() + g.Area.height() / 16 : g.Area.height() / 4;
    const int h = fm.height();
    if (top > exposed.bottom() || top + 2 * h < exposed.top())
        return;
    for (const TLabelPiece &piece : t.Pieces) {
        int left = g.PosToX(piece.Start);
        int w = g.PosToX(piece.SampleCount) - (g.Paper ? g.Area.left() : 0);
        if (g.Paper) {
            // Paper shows the first 4 seconds only: centre the block over the part of its
            // span that lies in the print rectangle, so a long trace keeps its labels.
            const int l = std::max(left, g.Area.left());
            const int r = std::min(left + w, g.Area.left() + g.Area.width());
            if (r <= l)
                continue;
            left = l;
            w = r - l;
        }
        const int w1 = fm.horizontalAdvance(piece.Line1);
        const int w2 = fm.horizontalAdvance(piece.Line2);
        // Centred over the piece where that fits; at the ends of the picture moved inward.
        const int areaLeft = g.Paper ? g.Area.left() : 0;
        const int areaRight = areaLeft + g.Area.width();
        auto inside = [&](int x, int tw) { return std::max(areaLeft, std::min(x, areaRight - tw)); };
        const int x1 = inside(left + (w - w1) / 2, w1);
        const int x2 = inside(left + (w - w2) / 2, w2);
        if (std::max(x1 + w1, x2 + w2) < exposed.left() || std::min(x1, x2) > exposed.right())
            continue;
        p.drawText(x1, top + fm.ascent(), piece.Line1);
        p.drawText(x2, top + h + fm.ascent(), piece.Line2);
    }
}

void PaintMark(QPainter &p, const TGraphPaintParams &g, const TGraphPaintParams::Trace &t, const QRect &exposed,
               const QFontMetrics &fm)
{
    const QRect r = MarkRect(g, t, fm);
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

QRect MarkRect(const TGraphPaintParams &g, const TGraphPaintParams::Trace &t, const QFontMetrics &fm)
{
    if (t.Mark.isEmpty() || t.Pieces.isEmpty())
        return QRect();
    const TLabelPiece &piece = t.Pieces.front();
    int left = g.PosToX(piece.Start);
    int w = g.PosToX(piece.SampleCount) - (g.Paper ? g.Area.left() : 0);
    if (g.Paper) {
        const int l = std::max(left, g.Area.left());
        const int r = std::min(left + w, g.Area.left() + g.Area.width());
        left = l;
        w = std::max(0, r - l);
    }
    const int h = fm.height();
    const int top = g.Paper ? g.Area.top() + g.Area.height() / 16 : g.Area.height() / 4;
    const int labelWidth = std::max(fm.horizontalAdvance(piece.Line1), fm.horizontalAdvance(piece.Line2));
    const int gap = h;
    const int markWidth = std::max(4, h - 4) + h / 3 + fm.horizontalAdvance(t.Mark);
    const int areaRight = g.Area.left() + g.Area.width();
    int x = left + (w + labelWidth) / 2 + gap;
    if (x + markWidth > areaRight)
        x = std::max(g.Area.left(), left + (w - labelWidth) / 2 - gap - markWidth);
    return QRect(x, top, markWidth, h);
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
        PaintLevelGrid(p, g, exposed);
        for (const TGraphPaintParams::Trace &t : g.Traces)
            PaintMark(p, g, t, exposed, fm);
        for (const TGraphPaintParams::Trace &t : g.Traces) {
            PaintTrace(p, g, t, exposed);
            PaintLabels(p, g, t, exposed, fm);
        }
    }
    if (!g.Paper)
        PaintCursor(p, g);
    p.restore();
}
