#include "DateTime.h"
#include "Exception.h"

#include <QDate>
#include <QDateTime>
#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);

inline int Digit(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

inline int TwoDigits(const char *p)
{
    const int a = Digit(p[0]), b = Digit(p[1]);
    return (a < 0 || b < 0) ? -1 : a * 10 + b;
}

void AppendTwo(QString &s, int v)
{
    s += QLatin1Char(char('0' + (v / 10) % 10));
    s += QLatin1Char(char('0' + v % 10));
}
} // namespace

bool TryEncodeDateTime(const TDateParts &p, TDateTime &result)
{
    if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59
        || p.MilliSecond < 0 || p.MilliSecond > 999)
        return false;
    const QDate d(p.Year, p.Month, p.Day);
    if (!d.isValid() || p.Year < 1)
        return false;
    const double days = double(kEpoch.daysTo(d));
    const double frac = (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.MilliSecond) / 86400000.0;
    // Before the epoch the fraction still counts forward within the day.
    result = days >= 0 ? days + frac : days - frac;
    return true;
}

TDateTime EncodeDateTime(const TDateParts &parts)
{
    TDateTime r = 0;
    if (!TryEncodeDateTime(parts, r))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return r;
}

TDateParts DecodeDateTime(TDateTime value)
{
    TDateParts p;
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    qint64 ms = qint64(std::llround(frac * 86400000.0));
    if (ms >= 86400000) { // rounding reached the next day
        ms -= 86400000;
        whole += value >= 0 ? 1 : -1;
    }
    const QDate d = kEpoch.addDays(qint64(whole));
    p.Year = d.year();
    p.Month = d.month();
    p.Day = d.day();
    p.Hour = int(ms / 3600000);
    p.Minute = int(ms / 60000 % 60);
    p.Second = int(ms / 1000 % 60);
    p.MilliSecond = int(ms % 1000);
    return p;
}

int ExpandTwoDigitYear(int yy, int currentYear)
{
    const int first = currentYear - 50;
    int year = (first / 100) * 100 + yy;
    if (year < first)
        year += 100;
    return year;
}

int CurrentYear() { return QDate::currentDate().year(); }

bool TryParseFixedDateTime(const char *t, qsizetype len, TDateTime &result, int currentYear)
{
    if (len < 17)
        return false;
    if (t[2] != '/' || t[5] != '/' || t[8] != ' ' || t[11] != ':' || t[14] != ':')
        return false;
    TDateParts p;
    p.Day = TwoDigits(t);
    p.Month = TwoDigits(t + 3);
    const int yy = TwoDigits(t + 6);
    p.Hour = TwoDigits(t + 9);
    p.Minute = TwoDigits(t + 12);
    p.Second = TwoDigits(t + 15);
    if (p.Day < 0 || p.Month < 0 || yy < 0 || p.Hour < 0 || p.Minute < 0 || p.Second < 0)
        return false;
    p.Year = ExpandTwoDigitYear(yy, currentYear);
    return TryEncodeDateTime(p, result);
}

QString FormatDateTime(TDateTime value, QChar dateSep, QChar timeSep)
{
    const TDateParts p = DecodeDateTime(value);
    QString s;
    s.reserve(17);
    AppendTwo(s, p.Day);
    s += dateSep;
    AppendTwo(s, p.Month);
    s += dateSep;
    AppendTwo(s, ((p.Year % 100) + 100) % 100);
    s += QLatin1Char(' ');
    AppendTwo(s, p.Hour);
    s += timeSep;
    AppendTwo(s, p.Minute);
    s += timeSep;
    AppendTwo(s, p.Second);
    return s;
}

TDateTime Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QTime t = now.time();
    const QDate d = now.date();
    TDateParts p{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
    return EncodeDateTime(p);
}
