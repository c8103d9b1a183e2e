#include "Gauge.h"

#include <QPainter>
#include <algorithm>

TGauge::TGauge(QWidget *parent) : QWidget(parent) {}

void TGauge::SetProgress(int value)
{
    value = std::clamp(value, FMinValue, FMaxValue);
    if (value == FProgress)
        return;
    FProgress = value;
    update();
}

int TGauge::PercentDone() const
{
    const qint64 range = qint64(FMaxValue) - FMinValue;
    if (range <= 0)
        return 0;
    return int((qint64(FProgress) - FMinValue) * 100 / range);
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect outer = rect();
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(outer.adjusted(0, 0, -1, -1));

    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int barWidth = int(qint64(inner.width()) * PercentDone() / 100);
    const QRect bar(inner.left(), inner.top(), barWidth, inner.height());
    p.fillRect(bar, Qt::black);

    // The text is white where the bar covers it and black elsewhere, so it reads at any progress.
    const QString text = Text();
    p.setClipRect(inner);
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
}
