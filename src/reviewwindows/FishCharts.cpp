#include "FishCharts.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPen>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>

QChartView *NewChartView(const QString &name, QWidget *parent)
{
    auto *view = new QChartView(new QChart(), parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->chart()->legend()->setAlignment(Qt::AlignBottom);
    return view;
}

void ClearChart(QChart *chart, const QString &title)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis), delete axis;
    chart->setTitle(title);
}

void LabelCategories(QChart *chart, QBarCategoryAxis *bars, const QStringList &labels, int maxLabels)
{
    bars->setLabelsVisible(false);
    bars->setGridLineVisible(false);
    auto *marks = new QCategoryAxis;
    marks->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const int n = int(labels.size());
    marks->setRange(-0.5, n - 0.5);
    const int step = std::max(1, (n + maxLabels - 1) / maxLabels);
    for (int i = 0; i < n; i += step)
        marks->append(labels[i], i);
    marks->setGridLineVisible(false);
    chart->addAxis(marks, Qt::AlignBottom);
}

double NiceTop(double top)
{
    if (top <= 5)
        return 5;
    double step = 1;
    while (step * 10 < top)
        step *= 10;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (step * m >= top)
            return step * m;
    return top;
}

void FillFishPerDay(QChart *chart, const QString &title, const std::vector<TDayFish> &days, bool run)
{
    ClearChart(chart, title);
    auto *up = new QBarSet(QStringLiteral("Up"));
    auto *down = new QBarSet(QStringLiteral("Down"));
    auto *net = new QLineSeries;
    net->setName(QStringLiteral("Net"));
    QStringList labels;
    double high = 0, low = 0;
    for (size_t i = 0; i < days.size(); ++i) {
        const int u = days[i].Up, d = days[i].Down;
        *up << u;
        *down << -d;
        net->append(double(i), u - d);
        high = std::max({high, double(u), double(u - d)});
        low = std::min({low, double(-d), double(u - d)});
        labels << days[i].Label;
    }
    auto *bars = new QStackedBarSeries;
    bars->append(up);
    bars->append(down);
    bars->setBarWidth(0.9);
    chart->addSeries(bars);
    chart->addSeries(net);
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    auto *y = new QValueAxis;
    y->setRange(low < 0 ? -NiceTop(-low) : 0, NiceTop(std::max(high, -low)));
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    net->attachAxis(x);
    net->attachAxis(y);
    LabelCategories(chart, x, labels, 12);
    // The chart's theme colours every series it is given; ours are set after.
    up->setColor(QColor(40, 110, 200));
    down->setColor(QColor(220, 120, 40));
    net->setPen(QPen(Qt::black, 2));
    if (!run)
        return;
    auto *cumulative = new QLineSeries;
    cumulative->setName(QStringLiteral("Cumulative net (right axis)"));
    double total = 0, lo = 0, hi = 1;
    for (size_t i = 0; i < days.size(); ++i) {
        total += days[i].Up - days[i].Down;
        cumulative->append(double(i), total);
        lo = std::min(lo, total);
        hi = std::max(hi, total);
    }
    chart->addSeries(cumulative);
    auto *right = new QValueAxis;
    right->setRange(lo < 0 ? -NiceTop(-lo) : 0, NiceTop(std::max(hi, -lo)));
    right->setLabelFormat(QStringLiteral("%d"));
    right->setTitleText(QStringLiteral("Cumulative net"));
    chart->addAxis(right, Qt::AlignRight);
    cumulative->attachAxis(x);
    cumulative->attachAxis(right);
    cumulative->setPen(QPen(QColor(120, 0, 160), 2));
}
