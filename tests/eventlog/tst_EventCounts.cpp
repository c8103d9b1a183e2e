#include "LogRecords.h"
#include "TestSupport.h"
#include "eventlog/EventCounts.h"
#include "eventlog/EventList.h"

#include <QTest>
#include <memory>

namespace {
struct TRow {
    QString Period;
    int Channel, Up, Down, Net, Events, Dummies;
};

QList<TRow> Rows(const QByteArray &csv)
{
    QList<TRow> rows;
    const QList<QByteArray> lines = csv.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> f = lines[i].split(',');
        rows.append({QString::fromLatin1(f[0]), f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt(),
                     f[6].toInt()});
    }
    return rows;
}
} // namespace

class tst_EventCounts : public QObject {
    Q_OBJECT
private slots:
    void periods_data();
    void periods();
    void rowsCoverEveryPeriodAndChannel();
    void directionAndKindRules_data();
    void directionAndKindRules();
    void verdictsReplaceTheCall_data();
    void verdictsReplaceTheCall();
    void emptyLogIsHeaderOnly();
    void totals();

private:
    TEventList *Load(const QList<QByteArray> &lines);
    TestFiles FFiles;
    std::unique_ptr<TEventList> FList;
};

TEventList *tst_EventCounts::Load(const QList<QByteArray> &lines)
{
    FList = std::make_unique<TEventList>();
    FList->LoadFromFile(FFiles.Write(QStringLiteral("log.lg2"), CrLf(lines)));
    return FList.get();
}

void tst_EventCounts::periods_data()
{
    QTest::addColumn<QList<QByteArray>>("times");
    QTest::addColumn<bool>("byHour");
    QTest::addColumn<QStringList>("periods"); // the period column, one entry per period

    QTest::newRow("midnight by day") << QList<QByteArray>{"31/12/24 23:59:59", "01/01/25 00:00:00"} << false
                                     << QStringList{"2024-12-31", "2025-01-01"};
    QTest::newRow("midnight by hour") << QList<QByteArray>{"31/12/24 23:59:59", "01/01/25 00:00:00"} << true
                                      << QStringList{"2024-12-31 23:00", "2025-01-01 00:00"};
    // 10:00:00 as a day fraction lies a hair below 10 hours: it must still count to 10:00.
    QTest::newRow("on the hour") << QList<QByteArray>{"05/06/25 09:59:59", "05/06/25 10:00:00", "05/06/25 11:00:00"}
                                 << true << QStringList{"2025-06-05 09:00", "2025-06-05 10:00", "2025-06-05 11:00"};
    QTest::newRow("gap hours filled") << QList<QByteArray>{"05/06/25 22:30:00", "06/06/25 01:10:00"} << true
                                      << QStringList{"2025-06-05 22:00", "2025-06-05 23:00", "2025-06-06 00:00",
                                                     "2025-06-06 01:00"};
    QStringList march;
    for (int d = 1; d <= 31; ++d)
        march << QStringLiteral("2025-03-%1").arg(d, 2, 10, QLatin1Char('0'));
    march << QStringLiteral("2025-04-01");
    QTest::newRow("a month and a day") << QList<QByteArray>{"01/03/25 06:00:00", "01/04/25 05:00:00"} << false << march;
    // Start times going backwards: the range runs from the earliest to the latest.
    QTest::newRow("backwards") << QList<QByteArray>{"03/01/25 12:00:00", "01/01/25 08:00:00", "02/01/25 08:00:00"}
                               << false << QStringList{"2025-01-01", "2025-01-02", "2025-01-03"};
    QTest::newRow("two-digit years across 2000") << QList<QByteArray>{"31/12/99 12:00:00", "01/01/00 12:00:00"} << false
                                                 << QStringList{"1999-12-31", "2000-01-01"};
    QTest::newRow("leap day") << QList<QByteArray>{"28/02/24 12:00:00", "01/03/24 12:00:00"} << false
                              << QStringList{"2024-02-28", "2024-02-29", "2024-03-01"};
}

void tst_EventCounts::periods()
{
    QFETCH(QList<QByteArray>, times);
    QFETCH(bool, byHour);
    QFETCH(QStringList, periods);
    QList<QByteArray> lines;
    for (const QByteArray &t : times)
        lines << StartRecord(t.constData(), '1', 'U') << "F 1";
    TEventList *list = Load(lines);
    QCOMPARE(list->Count(), times.size());
    const TEventCounts counts(*list, byHour ? TCountPeriod::Hour : TCountPeriod::Day);
    QCOMPARE(counts.PeriodCount(), qint64(periods.size()));
    QStringList got;
    for (qint64 i = 0; i < counts.PeriodCount(); ++i)
        got << counts.PeriodText(i);
    QCOMPARE(got, periods);

    // Every event lands in the period of its own start time.
    int fish = 0;
    for (qint64 i = 0; i < counts.PeriodCount(); ++i)
        fish += counts.Cell(i, 1).Up;
    QCOMPARE(fish, times.size());
    for (int e = 0; e < list->Count(); ++e) {
        const qint64 i = TEventCounts::PeriodKey(list->Event(e)->StartTime(), counts.Period()) - counts.FirstKey();
        QVERIFY(i >= 0 && i < counts.PeriodCount());
        QVERIFY(counts.Cell(i, 1).Up >= 1);
    }
}

void tst_EventCounts::rowsCoverEveryPeriodAndChannel()
{
    TEventList *list = Load({StartRecord("01/05/25 10:00:00", '3', 'D'), "F 3", StartRecord("03/05/25 10:00:00", '2', 'U'), "F 2"});
    const QByteArray csv = TEventCounts(*list, TCountPeriod::Day).Csv();
    QVERIFY(csv.startsWith("period,channel,up,down,net,events,dummies\n"));
    QVERIFY(!csv.contains('\r'));
    const QList<TRow> rows = Rows(csv);
    QCOMPARE(rows.size(), 3 * 4);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].Channel, i % 4 + 1);
        QCOMPARE(rows[i].Period, QStringLiteral("2025-05-0%1").arg(i / 4 + 1));
    }
    QCOMPARE(rows[2].Down, 1); // 1 May, channel 3
    QCOMPARE(rows[2].Net, -1);
    QCOMPARE(rows[9].Up, 1); // 3 May, channel 2
    int sum = 0;
    for (const TRow &r : rows)
        sum += r.Up + r.Down + r.Events + r.Dummies;
    QCOMPARE(sum, 2);
}

void tst_EventCounts::directionAndKindRules_data()
{
    QTest::addColumn<char>("direction");
    QTest::addColumn<bool>("dummy");
    QTest::addColumn<int>("up");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("dummies");
    QTest::newRow("U fish") << 'U' << false << 1 << 0 << 0 << 0;
    QTest::newRow("D fish") << 'D' << false << 0 << 1 << 0 << 0;
    QTest::newRow("unknown letter is an up fish") << 'X' << false << 1 << 0 << 0 << 0;
    QTest::newRow("lower-case d is not down") << 'd' << false << 1 << 0 << 0 << 0;
    QTest::newRow("E plain event") << 'E' << false << 0 << 0 << 1 << 0;
    QTest::newRow("dummy wins over D") << 'D' << true << 0 << 0 << 0 << 1;
    QTest::newRow("dummy wins over E") << 'E' << true << 0 << 0 << 0 << 1;
}

void tst_EventCounts::directionAndKindRules()
{
    QFETCH(char, direction);
    QFETCH(bool, dummy);
    QFETCH(int, up);
    QFETCH(int, down);
    QFETCH(int, events);
    QFETCH(int, dummies);
    TEventList *list = Load({StartRecord("01/05/25 10:00:00", '4', direction, dummy), "F 4"});
    const TEventCounts counts(*list, TCountPeriod::Day);
    const TCountCell c = counts.Cell(0, 4);
    QCOMPARE(c.Up, up);
    QCOMPARE(c.Down, down);
    QCOMPARE(c.Net(), up - down);
    QCOMPARE(c.Events, events);
    QCOMPARE(c.Dummies, dummies);
    QCOMPARE(counts.Cell(0, 1).Up + counts.Cell(0, 2).Up + counts.Cell(0, 3).Up, 0);
}

void tst_EventCounts::verdictsReplaceTheCall_data()
{
    QTest::addColumn<char>("direction");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<int>("up");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("events");
    QTest::newRow("up fish called down") << 'U' << int(TVerdict::Down) << 0 << 1 << 0;
    QTest::newRow("down fish called up") << 'D' << int(TVerdict::Up) << 1 << 0 << 0;
    QTest::newRow("fish that is none") << 'U' << int(TVerdict::NotFish) << 0 << 0 << 0;
    QTest::newRow("unsure keeps the call") << 'D' << int(TVerdict::Unsure) << 0 << 1 << 0;
    QTest::newRow("no verdict keeps the call") << 'D' << int(TVerdict::None) << 0 << 1 << 0;
    // A plain event found to be a fish counts as one; its kind stays the counter's.
    QTest::newRow("plain event made a fish") << 'E' << int(TVerdict::Up) << 1 << 0 << 1;
    QTest::newRow("plain event not a fish") << 'E' << int(TVerdict::NotFish) << 0 << 0 << 1;
}

void tst_EventCounts::verdictsReplaceTheCall()
{
    QFETCH(char, direction);
    QFETCH(int, verdict);
    QFETCH(int, up);
    QFETCH(int, down);
    QFETCH(int, events);
    // The second event keeps its call, so a verdict applied to the wrong index shows.
    TEventList *list =
        Load({StartRecord("01/05/25 10:00:00", '2', direction), "F 2", StartRecord("01/05/25 11:00:00", '2', 'U'), "F 2"});
    const std::vector<TVerdict> verdicts{TVerdict(verdict), TVerdict::None};
    const TEventCounts counts(*list, TCountPeriod::Hour, &verdicts);
    QCOMPARE(counts.PeriodCount(), qint64(2));
    QCOMPARE(counts.Cell(0, 2).Up, up);
    QCOMPARE(counts.Cell(0, 2).Down, down);
    QCOMPARE(counts.Cell(0, 2).Events, events);
    QCOMPARE(counts.Cell(1, 2).Up, 1);
    QCOMPARE(counts.Total(2).Up, up + 1);
}

void tst_EventCounts::emptyLogIsHeaderOnly()
{
    TEventList *list = Load({"D A0B1", "F 1"});
    const TEventCounts counts(*list, TCountPeriod::Hour);
    QCOMPARE(counts.PeriodCount(), qint64(0));
    QCOMPARE(counts.Csv(), QByteArray("period,channel,up,down,net,events,dummies\n"));
}

void tst_EventCounts::totals()
{
    TEventList *list = Load({StartRecord("01/05/25 10:00:00", '1', 'U'), StartRecord("01/05/25 10:00:01", '1', 'D'),
                             StartRecord("09/05/25 10:00:00", '1', 'E'), StartRecord("20/05/25 10:00:00", '1', 'U', true), "F 1"});
    const TEventCounts counts(*list, TCountPeriod::Day);
    QCOMPARE(counts.PeriodCount(), qint64(20));
    const TCountCell t = counts.Total(1);
    QCOMPARE(t.Up, 1);
    QCOMPARE(t.Down, 1);
    QCOMPARE(t.Net(), 0);
    QCOMPARE(t.Events, 1);
    QCOMPARE(t.Dummies, 1);
    QCOMPARE(counts.Cell(19, 1).Dummies, 1);
    QCOMPARE(counts.Cell(10, 1).Up + counts.Cell(10, 1).Events, 0);
}

QTEST_GUILESS_MAIN(tst_EventCounts)
#include "tst_EventCounts.moc"
