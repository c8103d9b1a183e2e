#pragma once

#include <QChar>

// Separators used for what is only displayed. Files always use "/", ":" and ".";
// the windowed program loads these from the user's locale at start.
struct TFormatSettings {
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char('.');
};

TFormatSettings &DisplayFormat();
void LoadDisplayFormatFromLocale();
