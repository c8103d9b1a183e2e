#pragma once

#include "platform/DateTime.h"

#include <QString>

// The folder names the picture log gives its stored events: the event's local time
// written with a date format of the letters yy (two-digit year), yyyy, mm, dd, hh
// (24-hour clock), nn (minutes) and ss, every other character standing for itself.
constexpr const char *DefaultPictureDateFormat = "yymmddhhnnss";

QString FormatPictureFolderName(TDateTime when, const QString &format = QLatin1String(DefaultPictureDateFormat));

// True when name is exactly a valid date and time written with format; a two-digit
// year is read in the hundred-year window that begins fifty years before currentYear,
// as the log's dates are.
bool ParsePictureFolderName(const QString &name, TDateTime &when, int currentYear,
                            const QString &format = QLatin1String(DefaultPictureDateFormat));
