#include "PictureFolderName.h"

namespace {
// The field a format letter run starts at, and its width; 0 for a literal character.
int FieldWidth(const QString &format, qsizetype i, QChar &letter)
{
    letter = format[i].toLower();
    auto run = [&](int n) {
        for (int k = 0; k < n; ++k)
            if (i + k >= format.size() || format[i + k].toLower() != letter)
                return false;
        return true;
    };
    if (letter == QLatin1Char('y'))
        return run(4) ? 4 : run(2) ? 2 : 0;
    if (letter == QLatin1Char('m') || letter == QLatin1Char('d') || letter == QLatin1Char('h')
        || letter == QLatin1Char('n') || letter == QLatin1Char('s'))
        return run(2) ? 2 : 0;
    return 0;
}
} // namespace

QString FormatPictureFolderName(TDateTime when, const QString &format)
{
    const TDateParts p = DecodeDateTime(when);
    QString out;
    for (qsizetype i = 0; i < format.size();) {
        QChar letter;
        const int width = FieldWidth(format, i, letter);
        if (!width) {
            out += format[i++];
            continue;
        }
        int value = 0;
        switch (letter.unicode()) {
        case 'y':
            value = width == 4 ? p.Year : p.Year % 100;
            break;
        case 'm':
            value = p.Month;
            break;
        case 'd':
            value = p.Day;
            break;
        case 'h':
            value = p.Hour;
            break;
        case 'n':
            value = p.Minute;
            break;
        default:
            value = p.Second;
            break;
        }
        out += QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
        i += width;
    }
    return out;
}

bool ParsePictureFolderName(const QString &name, TDateTime &when, int currentYear, const QString &format)
{
    TDateParts p;
    p.Year = p.Month = p.Day = -1;
    p.Hour = p.Minute = p.Second = 0;
    qsizetype at = 0;
    for (qsizetype i = 0; i < format.size();) {
        QChar letter;
        const int width = FieldWidth(format, i, letter);
        if (!width) {
            if (at >= name.size() || name[at] != format[i])
                return false;
            ++at;
            ++i;
            continue;
        }
        if (at + width > name.size())
            return false;
        int value = 0;
        for (int k = 0; k < width; ++k) {
            const QChar c = name[at + k];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        switch (letter.unicode()) {
        case 'y':
            p.Year = width == 4 ? value : ExpandTwoDigitYear(value, currentYear);
            break;
        case 'm':
            p.Month = value;
            break;
        case 'd':
            p.Day = value;
            break;
        case 'h':
            p.Hour = value;
            break;
        case 'n':
            p.Minute = value;
            break;
        default:
            p.Second = value;
            break;
        }
        at += width;
        i += width;
    }
    if (at != name.size() || p.Year < 0 || p.Month < 0 || p.Day < 0)
        return false;
    return TryEncodeDateTime(p, when);
}
