#pragma once

#include "PlotData.h"

class TCatalog;

// The figures of kind from a catalog: one station, or all (station null). Daily counts come
// from the catalog's own day counts; the other kinds read the events.
bool PlotFromCatalog(TCatalog &catalog, const QString &station, TPlotKind kind, TPlotData &data, QString &error);
