#include "platform/DateTime.h"
#include "platform/Exception.h"

#include <QTest>

class tst_DateTime : public QObject {
    Q_OBJECT
private slots:
    void twoDigitYear_data();
    void twoDigitYear();
    void parseFixed_data();
    void parseFixed();
    void roundTripFormat();
    void epoch();
    void formatRoundsToTheMillisecond_data();
    void formatRoundsToTheMillisecond();
    void strToInt_data();
    void strToInt();
    void isoText_data();
    void isoText();
    void sampleSeconds_data();
    void sampleSeconds();
};

void tst_DateTime::twoDigitYear_data()
{
    QTest::addColumn<int>("yy");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("year");
    QTest::newRow("76 in 2026") << 76 << 2026 << 1976;
    QTest::newRow("99 in 2026") << 99 << 2026 << 1999;
    QTest::newRow("00 in 2026") << 0 << 2026 << 2000;
    QTest::newRow("75 in 2026") << 75 << 2026 << 2075;
    QTest::newRow("49 in 2000") << 49 << 2000 << 2049;
    QTest::newRow("50 in 2000") << 50 << 2000 << 1950;
    QTest::newRow("05 in 2060") << 5 << 2060 << 2105;
    QTest::newRow("10 in 2060") << 10 << 2060 << 2010;
}

void tst_DateTime::twoDigitYear()
{
    QFETCH(int, yy);
    QFETCH(int, current);
    QFETCH(int, year);
    QCOMPARE(ExpandTwoDigitYear(yy, current), year);
}

void tst_DateTime::parseFixed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("25/01/05 14:03:27") << true;
    QTest::newRow("leap day") << QByteArray("29/02/04 00:00:00") << true;
    QTest::newRow("no leap day") << QByteArray("29/02/03 00:00:00") << false;
    QTest::newRow("31 Feb") << QByteArray("31/02/03 12:00:00") << false;
    QTest::newRow("month 13") << QByteArray("01/13/03 12:00:00") << false;
    QTest::newRow("day 0") << QByteArray("00/01/03 12:00:00") << false;
    QTest::newRow("hour 24") << QByteArray("01/01/03 24:00:00") << false;
    QTest::newRow("minute 60") << QByteArray("01/01/03 23:60:00") << false;
    QTest::newRow("second 60") << QByteArray("01/01/03 23:59:60") << false;
    QTest::newRow("dots") << QByteArray("01.01.03 12:00:00") << false;
    QTest::newRow("letters") << QByteArray("aa/01/03 12:00:00") << false;
    QTest::newRow("short") << QByteArray("01/01/03 12:00:0") << false;
    QTest::newRow("blank digit") << QByteArray(" 1/01/03 12:00:00") << false;
}

void tst_DateTime::parseFixed()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    TDateTime t = -1;
    QCOMPARE(TryParseFixedDateTime(text.constData(), text.size(), t, 2026), valid);
    if (valid)
        QCOMPARE(FormatDateTime(t).toLatin1(), text);
}

void tst_DateTime::roundTripFormat()
{
    // Every second of a day survives encode, decode and format without drifting.
    for (int s = 0; s < 86400; s += 7) {
        TDateParts p{2005, 1, 25, s / 3600, s / 60 % 60, s % 60, 0};
        const TDateTime t = EncodeDateTime(p);
        const TDateParts q = DecodeDateTime(t);
        QCOMPARE(q.Hour * 3600 + q.Minute * 60 + q.Second, s);
        QCOMPARE(q.Day, 25);
    }
    TDateParts p{2005, 1, 25, 14, 3, 27, 0};
    QCOMPARE(FormatDateTime(EncodeDateTime(p), QLatin1Char('.'), QLatin1Char('-')),
             QStringLiteral("25.01.05 14-03-27"));
}

void tst_DateTime::epoch()
{
    QCOMPARE(EncodeDateTime(TDateParts{1899, 12, 30, 0, 0, 0, 0}), 0.0);
    QCOMPARE(EncodeDateTime(TDateParts{1900, 1, 1, 12, 0, 0, 0}), 2.5);
    // One second is 25 samples of a day's 2,160,000.
    const TDateTime a = EncodeDateTime(TDateParts{2005, 1, 25, 14, 3, 27, 0});
    const TDateTime b = EncodeDateTime(TDateParts{2005, 1, 25, 14, 3, 28, 0});
    QCOMPARE(qRound((b - a) * SamplesPerDay), 25);
}

// Formatting rounds to the millisecond first: a time that rounds to midnight is the next
// day's 00:00:00, never 24:00:00 or the day before, on both sides of the epoch.
void tst_DateTime::formatRoundsToTheMillisecond_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    const double ms = 1.0 / 86400000.0;
    const double day = 45000; // 15/03/23
    QTest::newRow("half a ms before midnight") << day + 1 - 0.5 * ms << "16/03/23 00:00:00";
    QTest::newRow("0.6 ms before midnight") << day + 1 - 0.6 * ms << "15/03/23 23:59:59";
    QTest::newRow("0.4 ms before midnight") << day + 1 - 0.4 * ms << "16/03/23 00:00:00";
    QTest::newRow("1.6 ms before midnight") << day + 1 - 1.6 * ms << "15/03/23 23:59:59";
    QTest::newRow("half a second before midnight") << day + 1 - 500 * ms << "15/03/23 23:59:59";
    QTest::newRow("end of a year") << 45291 + 1 - 0.5 * ms << "01/01/24 00:00:00";
    // Before the epoch the fraction still counts forward: -1.25 is 29/12/1899 06:00.
    QTest::newRow("before the epoch, 06:00") << -1.25 << "29/12/99 06:00:00";
    QTest::newRow("before the epoch, near midnight") << -(1 + 1 - 0.5 * ms) << "30/12/99 00:00:00";
    QTest::newRow("the epoch's own day, near midnight") << -(1 - 0.5 * ms) << "31/12/99 00:00:00";
}

void tst_DateTime::formatRoundsToTheMillisecond()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(FormatDateTime(value), text);
    char bytes[FormattedDateTimeLength];
    FormatDateTimeTo(bytes, value);
    QCOMPARE(QString::fromLatin1(bytes, FormattedDateTimeLength), text);
    const TDateParts p = DecodeDateTime(value);
    QVERIFY(p.Hour >= 0 && p.Hour < 24);
}

void tst_DateTime::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("digit") << "3" << true << 3;
    QTest::newRow("leading blanks") << "  42" << true << 42;
    QTest::newRow("negative") << "-7" << true << -7;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank") << " " << false << 0;
    QTest::newRow("letter") << "A" << false << 0;
    QTest::newRow("minus only") << "-" << false << 0;
    QTest::newRow("trailing blank") << "4 " << false << 0;
}

void tst_DateTime::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    try {
        const int v = StrToInt(text);
        QVERIFY(ok);
        QCOMPARE(v, value);
    } catch (const EConvertError &e) {
        QVERIFY(!ok);
        QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// The one "YYYY-MM-DD HH:MM:SS" writer, of seconds and of a moment; a day change between
// two calls is not hidden by the day kept from the call before.
void tst_DateTime::isoText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    const double ms = 1.0 / 86400000.0;
    QTest::newRow("the epoch") << 0.0 << "1899-12-30 00:00:00";
    QTest::newRow("a log's time") << 45000 + (13 * 3600 + 5 * 60 + 9) / 86400.0 << "2023-03-15 13:05:09";
    QTest::newRow("the next day") << 45001 + 1 / 86400.0 << "2023-03-16 00:00:01";
    QTest::newRow("half a ms before midnight") << 45001 - 0.5 * ms << "2023-03-16 00:00:00";
    QTest::newRow("before the epoch, 06:00") << -1.25 << "1899-12-29 06:00:00";
    QTest::newRow("a year of five digits") << 3000000.0 << "10113-09-19 00:00:00";
}

void tst_DateTime::isoText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(IsoDateTimeText(value), text);
    const TDateParts p = DecodeDateTime(value);
    TDateTime day = 0;
    QVERIFY(TryEncodeDateTime(TDateParts{p.Year, p.Month, p.Day}, day));
    const qint64 seconds = qint64(day) * 86400 + p.Hour * 3600 + p.Minute * 60 + p.Second;
    QCOMPARE(IsoDateTimeText(seconds), text);
    char out[32];
    QCOMPARE(QString::fromLatin1(out, FormatIsoDateTimeTo(out, seconds)), text);
}

void tst_DateTime::sampleSeconds_data()
{
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(0) << "0.00";
    QTest::newRow("one sample") << qint64(1) << "0.04";
    QTest::newRow("a second less one") << qint64(24) << "0.96";
    QTest::newRow("a second") << qint64(25) << "1.00";
    QTest::newRow("long") << qint64(2160001) << "86400.04";
}

void tst_DateTime::sampleSeconds()
{
    QFETCH(qint64, samples);
    QFETCH(QString, text);
    QCOMPARE(SampleSecondsText(samples), text);
}

QTEST_GUILESS_MAIN(tst_DateTime)
#include "tst_DateTime.moc"
