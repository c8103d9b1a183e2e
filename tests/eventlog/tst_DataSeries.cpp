#include "eventlog/DataSeries.h"
#include "eventlog/Event.h"

#include <QTest>
#include <memory>

class tst_DataSeries : public QObject {
    Q_OBJECT
private slots:
    void createdEmpty();
    void startIndex_data();
    void startIndex();
    void setStartTimesEmpties();
    void appendAndRead();
    void dataPointBounds_data();
    void dataPointBounds();
    void keepsFirst8000();
    void clearKeepsEventAndTimes();
};

void tst_DataSeries::createdEmpty()
{
    const auto s = std::make_unique<TDataSeries>();
    QCOMPARE(s->NumPoints(), 0);
    QCOMPARE(s->StartIndex(), -1);
    QVERIFY(s->GraphColour() == (TColor{0, 0, 0}));
    QCOMPARE(s->NewDataPoint(), 0);
    QVERIFY(s->Event() == nullptr);
    QVERIFY(!s->IsSelected());
}

void tst_DataSeries::startIndex_data()
{
    QTest::addColumn<double>("display");
    QTest::addColumn<double>("data");
    QTest::addColumn<int>("startIndex");
    const double second = 1.0 / 86400;
    const double sample = 1.0 / SamplesPerDay;
    QTest::newRow("equal") << 45000.25 << 45000.25 << 0;
    QTest::newRow("one second later") << 45000.25 << 45000.25 + second << 25;
    QTest::newRow("one second earlier") << 45000.25 << 45000.25 - second << -25;
    QTest::newRow("one minute later") << 45000.5 << 45000.5 + 60 * second << 1500;
    // Exact halves go to the even neighbour.
    QTest::newRow("0.5") << 0.0 << 0.5 * sample << 0;
    QTest::newRow("1.5") << 0.0 << 1.5 * sample << 2;
    QTest::newRow("2.5") << 0.0 << 2.5 * sample << 2;
    QTest::newRow("3.5") << 0.0 << 3.5 * sample << 4;
    QTest::newRow("-0.5") << 0.0 << -0.5 * sample << 0;
    QTest::newRow("-2.5") << 0.0 << -2.5 * sample << -2;
    QTest::newRow("just over a half") << 0.0 << 2.51 * sample << 3;
}

void tst_DataSeries::startIndex()
{
    QFETCH(double, display);
    QFETCH(double, data);
    QFETCH(int, startIndex);
    TDataSeries s;
    s.SetStartTimes(data, display);
    QCOMPARE(s.StartIndex(), startIndex);
    QCOMPARE(s.DataStartTime(), data);
    QCOMPARE(s.DisplayStartTime(), display);
}

void tst_DataSeries::setStartTimesEmpties()
{
    TDataSeries s;
    for (int v : {1, 2, 3})
        s.SetNewDataPoint(v);
    s.SetStartTimes(45000, 45000);
    QCOMPARE(s.NumPoints(), 0);
    QCOMPARE(s.StartIndex(), 0);
    s.SetNewDataPoint(42);
    QCOMPARE(s.NumPoints(), 1);
    QCOMPARE(s.DataPoint(1), 42);
}

void tst_DataSeries::appendAndRead()
{
    TDataSeries s;
    s.SetStartTimes(45000, 45000);
    for (int v : {7, 9, -3})
        s.SetNewDataPoint(v);
    QCOMPARE(s.NewDataPoint(), -3);
    QCOMPARE(s.NumPoints(), 3);
    QCOMPARE(s.DataPoint(1), 7);
    QCOMPARE(s.DataPoint(2), 9);
    QCOMPARE(s.DataPoint(3), -3);
    QCOMPARE(s.Points()[0], 7);
    QCOMPARE(s.Points()[2], -3);
}

void tst_DataSeries::dataPointBounds_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    QTest::newRow("0 of 5") << 5 << 0 << "DataPoint 0 outwith bounds of 1 to 5";
    QTest::newRow("6 of 5") << 5 << 6 << "DataPoint 6 outwith bounds of 1 to 5";
    QTest::newRow("-1 of 5") << 5 << -1 << "DataPoint -1 outwith bounds of 1 to 5";
    QTest::newRow("1 of empty") << 0 << 1 << "DataPoint 1 outwith bounds of 1 to 0";
}

void tst_DataSeries::dataPointBounds()
{
    QFETCH(int, points);
    QFETCH(int, index);
    QFETCH(QString, message);
    TDataSeries s;
    s.SetStartTimes(0, 0);
    for (int i = 0; i < points; ++i)
        s.SetNewDataPoint(i);
    try {
        s.DataPoint(index);
        QFAIL("no EBoundsError");
    } catch (const EBoundsError &e) {
        QCOMPARE(e.Message(), message);
    }
}

void tst_DataSeries::keepsFirst8000()
{
    TDataSeries s;
    s.SetStartTimes(0, 0);
    for (int i = 1; i <= TDataSeries::MaxDataPoints + 500; ++i)
        s.SetNewDataPoint(i % 256 - 128);
    QCOMPARE(s.NumPoints(), 8000);
    QCOMPARE(s.DataPoint(1), 1 - 128);
    QCOMPARE(s.DataPoint(8000), 8000 % 256 - 128);
    QCOMPARE(s.NewDataPoint(), 8000 % 256 - 128);
    QVERIFY_THROWS_EXCEPTION(EBoundsError, s.DataPoint(8001));
}

void tst_DataSeries::clearKeepsEventAndTimes()
{
    TDataSeries s;
    TEvent event("S 01/02/03 04:05:06 001 1 U 002", 33, 1);
    s.SetEvent(&event);
    s.SetStartTimes(10.0 + 1.0 / 86400, 10.0);
    s.SetNewDataPoint(5);
    s.Clear();
    QCOMPARE(s.NumPoints(), 0);
    QCOMPARE(s.StartIndex(), -1);
    QCOMPARE(s.Event(), &event);
    QCOMPARE(s.DisplayStartTime(), 10.0);
}

QTEST_GUILESS_MAIN(tst_DataSeries)
#include "tst_DataSeries.moc"
