#pragma once

#include "PlotData.h"

#include <QSize>

class QChart;
class QPainter;

// Qt Charts draws the plots: axes labelled with their units, a legend, a title. The signal
// plots' points (millions in a season) are painted over the plot area by DrawPlotPoints,
// a pixel block each, rather than one chart item each.
constexpr QSize DefaultPlotSize(1000, 600);

// A chart of kind for data (the caller owns it).
QChart *MakePlotChart(const TPlotData &data, TPlotKind kind, const QString &title);
// Paints the points of the signal plots into the chart's plot area; painter in the
// chart's scene coordinates. Other kinds draw nothing here.
void DrawPlotPoints(QPainter &painter, const QChart &chart, const TPlotData &data, TPlotKind kind);
// PNG, SVG or PDF by path's extension, of size pixels (a PDF page of size points).
bool WritePlotFile(const TPlotData &data, TPlotKind kind, const QString &title, const QString &path, QSize size,
                   QString &error);
