#pragma once

#include "suggest/VerdictModel.h"

#include <QString>
#include <QStringList>
#include <vector>

// catalog suggest DB [--station NAME]: learns per station from the catalog's verdicts and
// stores each record's suggestion.
int CatalogSuggest(const QStringList &args);

// The up, down and not-fish verdicts of the catalog db (one station, or every one when
// station is null) with their records' shapes, in the order of stations, logs and records.
// False, said on standard error, when the catalog or a log cannot be read.
bool CatalogTrainingRows(const QString &db, const QString &station, std::vector<TTrainingRow> &rows);
