#include "DateTime.h"
#include "Exception.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
const QDate kEpoch(1899, 12, 30);

inline int Digit(char c)
{
    return (c >= '0' && c <= '9') ? c - '0' : -1;
}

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
    if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.MilliSecond < 0
        || p.MilliSecond > 999)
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

namespace {
// The day number and the milliseconds of its time of day, rounded to the millisecond;
// a time that rounds up to midnight belongs to the next day.
void SplitDateTime(TDateTime value, qint64 &days, qint64 &ms)
{
    double whole = std::trunc(value);
    const double frac = std::fabs(value - whole);
    ms = qint64(std::llround(frac * 86400000.0));
    if (ms >= 86400000) { // rounding reached the next day: one later in the calendar,
        ms -= 86400000;   // before the epoch too (there the fraction counts forward)
        whole += 1;
    }
    days = qint64(whole);
}
} // namespace

TDateParts DecodeDateTime(TDateTime value)
{
    TDateParts p;
    qint64 days = 0, ms = 0;
    SplitDateTime(value, days, ms);
    const QDate d = kEpoch.addDays(days);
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

int CurrentYear()
{
    return QDate::currentDate().year();
}

bool TryParseFixedDateTime(const char *t, qsizetype len, TDateTime &result, int currentYear)
{
    if (len < 17)
        return false;
    if (t[2] != '/' || t[5] != '/' || t[8] != ' ' || t[11] != ':' || t[14] != ':')
        return false;
    const int hour = TwoDigits(t + 9), minute = TwoDigits(t + 12), second = TwoDigits(t + 15);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;

    // A log's start records come in date order, so most share the date of the one before:
    // remember the last date part and its day number.
    struct TLastDate {
        char Text[8] = {};
        int Year = 0;
        bool Valid = false;
        double Days = 0;
    };
    static thread_local TLastDate last;
    if (last.Year != currentYear || std::memcmp(last.Text, t, 8) != 0) {
        TLastDate d;
        std::memcpy(d.Text, t, 8);
        d.Year = currentYear;
        const int day = TwoDigits(t), month = TwoDigits(t + 3), yy = TwoDigits(t + 6);
        if (day >= 0 && month >= 0 && yy >= 0) {
            const int year = ExpandTwoDigitYear(yy, currentYear);
            const QDate date(year, month, day);
            d.Valid = date.isValid() && year >= 1;
            if (d.Valid)
                d.Days = double(kEpoch.daysTo(date));
        }
        last = d;
    }
    if (!last.Valid)
        return false;
    const double frac = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + 0) / 86400000.0;
    result = last.Days >= 0 ? last.Days + frac : last.Days - frac;
    return true;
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

void FormatDateTimeTo(char *out, TDateTime value, char dateSep, char timeSep)
{
    qint64 days = 0, ms = 0;
    SplitDateTime(value, days, ms);
    // The events of a log come in date order: most share the day of the one before.
    struct TLastDay {
        qint64 Days = 0;
        char Text[8] = {};
        bool Valid = false;
    };
    static thread_local TLastDay last;
    if (!last.Valid || last.Days != days) {
        const QDate d = kEpoch.addDays(days);
        const int yy = ((d.year() % 100) + 100) % 100;
        const int fields[3] = {d.day(), d.month(), yy};
        for (int i = 0; i < 3; ++i) {
            last.Text[3 * i] = char('0' + fields[i] / 10 % 10);
            last.Text[3 * i + 1] = char('0' + fields[i] % 10);
        }
        last.Days = days;
        last.Valid = true;
    }
    std::memcpy(out, last.Text, 8);
    out[2] = out[5] = dateSep;
    out[8] = ' ';
    const int fields[3] = {int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60)};
    for (int i = 0; i < 3; ++i) {
        out[9 + 3 * i] = char('0' + fields[i] / 10);
        out[10 + 3 * i] = char('0' + fields[i] % 10);
    }
    out[11] = out[14] = timeSep;
}

bool TryParseTypedDateTime(const QString &text, TDateTime day, int currentYear, TDateTime &result)
{
    static const QRegularExpression dated(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    static const QRegularExpression timeOnly(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const QString t = text.simplified();
    TDateParts parts;
    int first = 0;
    if (const auto m = dated.match(t); m.hasMatch()) {
        parts.Day = m.captured(1).toInt();
        parts.Month = m.captured(2).toInt();
        const QString year = m.captured(3);
        parts.Year = year.size() == 2 ? ExpandTwoDigitYear(year.toInt(), currentYear) : year.toInt();
        first = 4;
        parts.Hour = m.captured(first).toInt();
        parts.Minute = m.captured(first + 1).toInt();
        parts.Second = m.hasCaptured(first + 2) ? m.captured(first + 2).toInt() : 0;
    } else if (const auto n = timeOnly.match(t); n.hasMatch()) {
        const TDateParts shown = DecodeDateTime(std::floor(day));
        parts.Year = shown.Year;
        parts.Month = shown.Month;
        parts.Day = shown.Day;
        parts.Hour = n.captured(1).toInt();
        parts.Minute = n.captured(2).toInt();
        parts.Second = n.hasCaptured(3) ? n.captured(3).toInt() : 0;
    } else {
        return false;
    }
    return TryEncodeDateTime(parts, result);
}

int FormatIsoDateTimeTo(char *out, qint64 seconds)
{
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    // Rows come in date order: most share the day of the one before.
    struct TLastDay {
        qint64 Days = 0;
        char Text[24] = {};
        int Length = 0;
    };
    static thread_local TLastDay last;
    if (!last.Length || last.Days != days) {
        const QDate d = kEpoch.addDays(days);
        last.Length = std::snprintf(last.Text, sizeof last.Text, "%04d-%02d-%02d ", d.year(), d.month(), d.day());
        last.Days = days;
    }
    std::memcpy(out, last.Text, size_t(last.Length));
    char *p = out + last.Length;
    const int s = int(seconds - days * 86400);
    const char hms[8] = {char('0' + s / 36000),      char('0' + s / 3600 % 10), ':',
                         char('0' + s % 3600 / 600), char('0' + s % 600 / 60),  ':',
                         char('0' + s % 60 / 10),    char('0' + s % 10)};
    std::memcpy(p, hms, 8);
    return last.Length + 8;
}

QString IsoDateTimeText(qint64 seconds)
{
    char text[32];
    return QString::fromLatin1(text, FormatIsoDateTimeTo(text, seconds));
}

QString IsoDateTimeText(TDateTime value)
{
    qint64 days = 0, ms = 0;
    SplitDateTime(value, days, ms);
    return IsoDateTimeText(days * 86400 + ms / 1000);
}

int FormatSampleSecondsTo(char *out, qint64 samples)
{
    const qint64 h = samples * 4;
    char *p = std::to_chars(out, out + 20, h / 100).ptr;
    p[0] = '.';
    p[1] = char('0' + h % 100 / 10);
    p[2] = char('0' + h % 10);
    return int(p + 3 - out);
}

QString SampleSecondsText(qint64 samples)
{
    char text[24];
    return QString::fromLatin1(text, FormatSampleSecondsTo(text, samples));
}
