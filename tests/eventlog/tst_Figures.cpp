#include "eventlog/Event.h"
#include "eventlog/GhostRule.h"
#include "eventlog/RecordFormat.h"
#include "eventlog/SizeClasses.h"

#include <QTest>

// The counter's own figures of a start record and the possible ghosts among its fish.
class tst_Figures : public QObject {
    Q_OBJECT
private slots:
    void startNumbers_data();
    void startNumbers();
    void ghostRule_data();
    void ghostRule();
    void sizeClasses_data();
    void sizeClasses();
    void badBounds_data();
    void badBounds();
    void sizeRows();
};

void tst_Figures::startNumbers_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("conductivity");
    QTest::addColumn<int>("signal");
    const int none = RecordFormat::NoNumber;
    QTest::newRow("zero padded") << QByteArray("S 01/02/03 04:05:06 012 1 U 045") << 12 << 45;
    QTest::newRow("leading blanks") << QByteArray("S 01/02/03 04:05:06   7 1 U  99") << 7 << 99;
    QTest::newRow("signed") << QByteArray("S 01/02/03 04:05:06 -12 1 U +08") << -12 << 8;
    QTest::newRow("blanks only") << QByteArray("S 01/02/03 04:05:06     1 U    ") << none << none;
    QTest::newRow("letters") << QByteArray("S 01/02/03 04:05:06 1a2 1 U abc") << none << none;
    QTest::newRow("trailing blank") << QByteArray("S 01/02/03 04:05:06 12  1 U 4 5") << none << none;
    QTest::newRow("dummy mark after") << QByteArray("S 01/02/03 04:05:06 100 1 U 255*") << 100 << 255;
    QTest::newRow("line ends before signal") << QByteArray("S 01/02/03 04:05:06 100 1 U") << 100 << none;
    QTest::newRow("line ends inside signal") << QByteArray("S 01/02/03 04:05:06 100 1 U 4") << 100 << 4;
}

void tst_Figures::startNumbers()
{
    QFETCH(QByteArray, line);
    QFETCH(int, conductivity);
    QFETCH(int, signal);
    const TEvent e(std::string_view(line.constData(), size_t(line.size())), 0, 1, 2003);
    QCOMPARE(e.Conductivity(), conductivity);
    QCOMPARE(e.SignalSize(), signal);
}

void tst_Figures::ghostRule_data()
{
    // Start records, one a string: "dd/mm/yy hh:nn:ss channel direction signal [*]", and
    // the ghost_of record number of each (0: none).
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QList<int>>("ghostOf");
    QTest::newRow("2 s exactly") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:02 2 U 40"}
                                 << QList<int>{0, 1};
    QTest::newRow("3 s") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:03 2 U 40"} << QList<int>{0, 0};
    QTest::newRow("same second") << QStringList{"01/02/03 04:05:00 1 D 50", "01/02/03 04:05:00 3 D 10"}
                                 << QList<int>{0, 1};
    QTest::newRow("same channel") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 1 U 40"}
                                  << QList<int>{0, 0};
    QTest::newRow("equal signal size") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 U 50"}
                                       << QList<int>{0, 1};
    QTest::newRow("larger signal size") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 U 51"}
                                        << QList<int>{0, 0};
    QTest::newRow("other direction") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 D 40"}
                                     << QList<int>{0, 0};
    QTest::newRow("a dummy in between")
        << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 3 U 60 *", "01/02/03 04:05:02 2 U 40"}
        << QList<int>{0, 0, 1};
    QTest::newRow("an E event in between")
        << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 3 E 60", "01/02/03 04:05:02 2 U 40"}
        << QList<int>{0, 0, 1};
    QTest::newRow("a fish the other way in between")
        << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 3 D 60", "01/02/03 04:05:02 2 U 40"}
        << QList<int>{0, 0, 1};
    QTest::newRow("a dummy is no ghost") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 U 40 *"}
                                         << QList<int>{0, 0};
    QTest::newRow("an E event is no ghost") << QStringList{"01/02/03 04:05:00 1 E 50", "01/02/03 04:05:01 2 E 40"}
                                            << QList<int>{0, 0};
    QTest::newRow("midnight") << QStringList{"01/02/03 23:59:59 1 U 50", "02/02/03 00:00:01 2 U 40"}
                              << QList<int>{0, 1};
    QTest::newRow("midnight, 3 s") << QStringList{"01/02/03 23:59:59 1 U 50", "02/02/03 00:00:02 2 U 40"}
                                   << QList<int>{0, 0};
    QTest::newRow("only the previous fish counts")
        << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 U 60", "01/02/03 04:05:02 3 U 40"}
        << QList<int>{0, 0, 2};
    QTest::newRow("previous on the same channel hides an earlier one")
        << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 U 60", "01/02/03 04:05:02 2 U 40"}
        << QList<int>{0, 0, 0};
    QTest::newRow("a ghost of a ghost")
        << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 U 40", "01/02/03 04:05:02 1 U 30"}
        << QList<int>{0, 1, 2};
    QTest::newRow("clock going back") << QStringList{"01/02/03 04:05:05 1 U 50", "01/02/03 04:05:04 2 U 40"}
                                      << QList<int>{0, 0};
    QTest::newRow("no signal size") << QStringList{"01/02/03 04:05:00 1 U 50", "01/02/03 04:05:01 2 U"}
                                    << QList<int>{0, 0};
    QTest::newRow("previous without signal size")
        << QStringList{"01/02/03 04:05:00 1 U", "01/02/03 04:05:01 2 U 40"} << QList<int>{0, 0};
    QTest::newRow("an unknown letter pairs with itself")
        << QStringList{"01/02/03 04:05:00 1 X 50", "01/02/03 04:05:01 2 X 40"} << QList<int>{0, 1};
}

void tst_Figures::ghostRule()
{
    QFETCH(QStringList, records);
    QFETCH(QList<int>, ghostOf);
    TGhostRule rule;
    for (int i = 0; i < records.size(); ++i) {
        const QStringList f = records[i].split(QLatin1Char(' '));
        QByteArray line = "S " + f[0].toLatin1() + ' ' + f[1].toLatin1() + " 010 " + f[2].toLatin1() + ' '
                          + f[3].toLatin1();
        if (f.size() > 4)
            line += ' ' + f[4].toLatin1().rightJustified(3, '0');
        if (f.size() > 5)
            line += '*';
        TEvent e(std::string_view(line.constData(), size_t(line.size())), 0, i + 1, 2003);
        e.SetIndex(i);
        QCOMPARE(rule.Next(e) + 1, ghostOf[i]);
    }
}

void tst_Figures::sizeClasses_data()
{
    QTest::addColumn<QString>("bounds");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("name");
    QTest::newRow("zero") << "40,70,100" << 0 << "0-39";
    QTest::newRow("below the first bound") << "40,70,100" << 39 << "0-39";
    QTest::newRow("on the first bound") << "40,70,100" << 40 << "40-69";
    QTest::newRow("on a middle bound") << "40,70,100" << 70 << "70-99";
    QTest::newRow("just below the last") << "40,70,100" << 99 << "70-99";
    QTest::newRow("on the last bound") << "40,70,100" << 100 << "100+";
    QTest::newRow("above the last") << "40,70,100" << 999 << "100+";
    QTest::newRow("one bound, below") << "50" << 49 << "0-49";
    QTest::newRow("one bound, on it") << "50" << 50 << "50+";
    QTest::newRow("blanks around") << " 1 , 2 " << 1 << "1-1";
}

void tst_Figures::sizeClasses()
{
    QFETCH(QString, bounds);
    QFETCH(int, size);
    QFETCH(QString, name);
    TSizeBounds b;
    QString error;
    QVERIFY2(TSizeBounds::Parse(bounds, b, error), qPrintable(error));
    QCOMPARE(b.ClassName(b.ClassOf(size)), name);
}

void tst_Figures::badBounds_data()
{
    QTest::addColumn<QString>("bounds");
    QTest::newRow("empty") << "";
    QTest::newRow("not ascending") << "70,40";
    QTest::newRow("twice the same") << "40,40";
    QTest::newRow("zero") << "0,40";
    QTest::newRow("negative") << "-5,40";
    QTest::newRow("a word") << "40,big";
    QTest::newRow("an empty part") << "40,,70";
}

void tst_Figures::badBounds()
{
    QFETCH(QString, bounds);
    TSizeBounds b;
    QString error;
    QVERIFY(!TSizeBounds::Parse(bounds, b, error));
    QVERIFY(error.contains(QStringLiteral("size bounds")));
    // The same in a review settings file, named there.
    QVERIFY(!TSizeBounds::FromIni("queue.kind=fish\nsize.bounds=" + bounds.toLatin1() + "\n", b, error));
    QVERIFY(error.startsWith(QStringLiteral("size.bounds: ")));
}

void tst_Figures::sizeRows()
{
    TSizeBounds b;
    QString error;
    QVERIFY(TSizeBounds::FromIni("store=/x\r\nsize.bounds = 10,20\r\n", b, error));
    QCOMPARE(b.Text(), QStringLiteral("10,20"));
    TSizeCounts days(b, TSizePeriod::Day);
    const qint64 day = 45717 * qint64(86400);
    days.Add(day + 10, 1, 1, 10);                      // on a bound: 10-19
    days.Add(day + 20, 1, -1, 25);                     // above the last: 20+
    days.Add(day + 2 * 86400, 2, 1, RecordFormat::NoNumber); // no size: in no class, but the day is there
    days.Add(day + 30, 3, 0, 5);                       // no fish
    const QByteArray csv = days.Csv();
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines[0], QByteArray("period,channel,class,up,down,net"));
    QCOMPARE(lines.size(), 1 + 3 * 4 * 3 + 1); // three days, four channels, three classes
    QCOMPARE(lines[1], QByteArray("2025-03-01,1,0-9,0,0,0"));
    QCOMPARE(lines[2], QByteArray("2025-03-01,1,10-19,1,0,1"));
    QCOMPARE(lines[3], QByteArray("2025-03-01,1,20+,0,1,-1"));
    QVERIFY(!csv.contains("2025-03-03,2,0-9,1"));
    QVERIFY(csv.contains("2025-03-02,4,20+,0,0,0\n"));
    TSizeCounts season(b, TSizePeriod::Season);
    season.Add(day, 4, 1, 19);
    season.Add(day + 5 * 86400, 4, 1, 0);
    QCOMPARE(season.Csv().split('\n').mid(10, 2), (QList<QByteArray>{"season,4,0-9,1,0,1", "season,4,10-19,1,0,1"}));
    QCOMPARE(TSizeCounts(b, TSizePeriod::Day).Csv(), QByteArray("period,channel,class,up,down,net\n"));
}

QTEST_APPLESS_MAIN(tst_Figures)
#include "tst_Figures.moc"
