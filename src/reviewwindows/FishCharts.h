#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QBarCategoryAxis;
class QChart;
class QChartView;
class QWidget;

// The charts of the Counts and Season windows.
QChartView *NewChartView(const QString &name, QWidget *parent);
// Takes every series and axis off chart and gives it title.
void ClearChart(QChart *chart, const QString &title);
// A round step for an axis running to at least top.
double NiceTop(double top);
// Bar categories have room for a few pixels each, too few for a label under every bar:
// the bar axis keeps its place without labels, and a second axis labels every step-th
// category (labels[i] belongs to category i).
void LabelCategories(QChart *chart, QBarCategoryAxis *bars, const QStringList &labels, int maxLabels);

// One day's fish: its label under the bars, up and down.
struct TDayFish {
    QString Label;
    int Up = 0, Down = 0;
};
// Fish per day: Up above, Down below, Net as a line, at most 12 day labels; with run, the
// cumulative net run too, on an axis of its own on the right.
void FillFishPerDay(QChart *chart, const QString &title, const std::vector<TDayFish> &days, bool run = false);
