#include "RawView.h"

#include "platform/Application.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

TRawView::TRawView(int maxLines, QWidget *parent) : QAbstractScrollArea(parent), FMaxLines(qMax(1, maxLines))
{
    setFont(MakeFont(QStringLiteral("Courier New"), -12));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    FLines.emplace_back();
}

int TRawView::LineHeight() const
{
    return qMax(1, fontMetrics().height());
}

int TRawView::CharWidth() const
{
    return qMax(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

void TRawView::Append(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    qsizetype from = 0;
    for (;;) {
        const qsizetype nl = bytes.indexOf('\n', from);
        // A stream without line ends must not make one line without a bound: the rest
        // of a line past MaxLineBytes is not kept.
        const qsizetype size = (nl < 0 ? bytes.size() : nl) - from;
        const qsizetype room = std::max<qsizetype>(0, MaxLineBytes - FLines.back().size());
        const qsizetype kept = std::min(size, room);
        FLines.back().append(bytes.constData() + from, kept);
        FBytes += kept;
        FWidest = qMax(FWidest, FLines.back().size());
        if (nl < 0)
            break;
        FLines.emplace_back();
        from = nl + 1;
    }
    while (FLines.size() > 1 && (int(FLines.size()) > FMaxLines || FBytes > MaxBytes)) {
        FBytes -= FLines.front().size();
        FLines.pop_front();
    }
    UpdateScrollBars();
    if (atEnd)
        bar->setValue(bar->maximum());
    viewport()->update();
}

void TRawView::Clear()
{
    FLines.clear();
    FLines.emplace_back();
    FWidest = 0;
    FBytes = 0;
    UpdateScrollBars();
    viewport()->update();
}

QString TRawView::Text() const
{
    QByteArray all;
    for (size_t i = 0; i < FLines.size(); ++i) {
        if (i)
            all += '\n';
        all += FLines[i];
    }
    return QString::fromLatin1(all);
}

void TRawView::UpdateScrollBars()
{
    const int visible = qMax(1, viewport()->height() / LineHeight());
    verticalScrollBar()->setRange(0, qMax(0, LineCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    const int contentWidth = int(qMin<qsizetype>(FWidest, 1 << 20)) * CharWidth() + 8;
    horizontalScrollBar()->setRange(0, qMax(0, contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(CharWidth());
}

void TRawView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TRawView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const int h = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int first = verticalScrollBar()->value();
    const int x = 4 - horizontalScrollBar()->value();
    for (int i = first, y = 0; i < LineCount() && y < viewport()->height(); ++i, y += h)
        p.drawText(x, y + ascent, QString::fromLatin1(FLines[size_t(i)]));
}
