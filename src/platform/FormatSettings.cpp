#include "FormatSettings.h"

#include <QLocale>

TFormatSettings &DisplayFormat()
{
    static TFormatSettings settings;
    return settings;
}

void LoadDisplayFormatFromLocale()
{
    const QLocale loc = QLocale::system();
    TFormatSettings &s = DisplayFormat();
    s.DecimalSeparator = loc.decimalPoint().isEmpty() ? QLatin1Char('.') : loc.decimalPoint().at(0);
    // The separator of the short date and time forms: their first character that is no field letter.
    auto firstSeparator = [](const QString &fmt, QChar fallback) {
        for (const QChar c : fmt)
            if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\''))
                return c;
        return fallback;
    };
    s.DateSeparator = firstSeparator(loc.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    s.TimeSeparator = firstSeparator(loc.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}
