#pragma once

#include <QChar>
#include <QString>

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

constexpr int SamplesPerDay = 2160000; // 25 samples a second

struct TDateParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// Fails (returns false) for a date or time of day that does not exist.
bool TryEncodeDateTime(const TDateParts &parts, TDateTime &result);
TDateTime EncodeDateTime(const TDateParts &parts); // throws EConvertError when invalid
TDateParts DecodeDateTime(TDateTime value);        // rounded to the millisecond

// A two-digit year in the hundred-year window that begins fifty years before currentYear.
int ExpandTwoDigitYear(int yy, int currentYear);
int CurrentYear();

// Parses exactly "dd/mm/yy hh:nn:ss" (17 characters, "/" and ":" whatever the locale).
bool TryParseFixedDateTime(const char *text, qsizetype len, TDateTime &result, int currentYear);

// "dd/mm/yy hh:nn:ss" with the given separators.
// What a person types for a moment: "d/m/yy hh:nn" (day and month of one or two digits,
// a year of two or four, seconds optional), or "hh:nn[:ss]" alone on the day of
// `day` (whose fraction is ignored). False when it is neither or does not exist.
bool TryParseTypedDateTime(const QString &text, TDateTime day, int currentYear, TDateTime &result);

QString FormatDateTime(TDateTime value, QChar dateSep = QLatin1Char('/'), QChar timeSep = QLatin1Char(':'));
// The same 17 characters written to out, without allocating; for long lists.
constexpr int FormattedDateTimeLength = 17;
void FormatDateTimeTo(char *out, TDateTime value, char dateSep = '/', char timeSep = ':');

// "YYYY-MM-DD HH:MM:SS" of seconds since 30 December 1899, written to out without
// allocating (the date is worked out again only when the day changes); returns the length,
// IsoDateTimeLength but for a year past 9999. out has room for 32 characters.
constexpr int IsoDateTimeLength = 19;
int FormatIsoDateTimeTo(char *out, qint64 seconds);
QString IsoDateTimeText(qint64 seconds);
// The same of a moment, at the second it falls in (as DecodeDateTime has it).
QString IsoDateTimeText(TDateTime value);

// A length of samples (25 a second) in seconds with two decimals, "0.04" for one sample:
// exact, a sample being 4 hundredths. samples >= 0; out has room for 24 characters.
int FormatSampleSecondsTo(char *out, qint64 samples);
QString SampleSecondsText(qint64 samples);

TDateTime Now();
