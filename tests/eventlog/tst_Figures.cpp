#include "eventlog/Event.h"
#include "eventlog/GhostRule.h"
#include "eventlog/RecordFormat.h"

#include <QTest>

// The counter's own figures of a start record and the possible ghosts among its fish.
class tst_Figures : public QObject {
    Q_OBJECT
private slots:
    void startNumbers_data();
    void startNumbers();
    void ghostRule_data();
    void ghostRule();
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

QTEST_APPLESS_MAIN(tst_Figures)
#include "tst_Figures.moc"
