#include "catalog/EventBlocks.h"
#include "eventlog/RecordFormat.h"

#include <QTest>
#include <limits>

namespace {
bool Same(const TStoredEvent &a, const TStoredEvent &b)
{
    return a.Record == b.Record && a.Line == b.Line && a.FilePos == b.FilePos && a.Start == b.Start
           && a.Channel == b.Channel && a.Direction == b.Direction && a.Kind == b.Kind && a.Finished == b.Finished
           && a.Samples == b.Samples && a.Nth == b.Nth && a.Figures == b.Figures
           && a.Conductivity == b.Conductivity && a.Signal == b.Signal && a.GhostOf == b.GhostOf
           && (!a.Figures || (a.Max == b.Max && a.Min == b.Min && a.PeakAbs == b.PeakAbs && a.PeakPos == b.PeakPos));
}

TStoredEvent Event(qint64 record, qint64 line, qint64 pos, qint64 start)
{
    TStoredEvent e;
    e.Record = record;
    e.Line = line;
    e.FilePos = pos;
    e.Start = start;
    e.Channel = 1 + int(record % 4);
    e.Direction = "UD\0E"[record % 4];
    e.Kind = TEventKind(record % 3);
    e.Finished = record % 5 != 0;
    e.Samples = int(record % 7) - 1;
    e.Nth = int(record % 3);
    e.Figures = e.Samples > 0;
    e.Conductivity = record % 5 == 0 ? RecordFormat::NoNumber : int(record % 1100) - 99;
    e.Signal = record % 6 == 0 ? RecordFormat::NoNumber : int(record % 1000);
    e.GhostOf = record % 3 == 0 ? record - 1 - record % 2 : 0;
    if (e.Figures) {
        e.Max = 127;
        e.Min = -128;
        e.PeakAbs = 128;
        e.PeakPos = record * 1000;
        if (record % 4 == 1) { // a peak the extremes do not give, kept as it is
            e.Max = 3;
            e.Min = -2;
            e.PeakAbs = 9;
        }
    }
    return e;
}
} // namespace

class tst_EventBlocks : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void damagedBodiesRefused();
    void firstFormatStillRead();
};

void tst_EventBlocks::roundTrip_data()
{
    QTest::addColumn<QList<qint64>>("starts"); // one event per start, lines and offsets from it
    QTest::newRow("one event") << QList<qint64>{3949970575};
    QTest::newRow("times going back") << QList<qint64>{3949970575, 3949970500, 3949970575, 0, 3949970575};
    QTest::newRow("extremes") << QList<qint64>{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                                               -1, std::numeric_limits<qint64>::max()};
    QList<qint64> many;
    for (qint64 k = 0; k < 5000; ++k)
        many << 3949970575 + k * 37 - (k % 11) * 50;
    QTest::newRow("a full block") << many;
}

void tst_EventBlocks::roundTrip()
{
    QFETCH(QList<qint64>, starts);
    std::vector<TStoredEvent> in;
    for (qsizetype k = 0; k < starts.size(); ++k)
        in.push_back(Event(1000 + k, starts[k] / 3 + k, starts[k] / 2 - k * 7, starts[k]));
    in.back().Direction = 255;
    const QByteArray body = EventBlocks::Encode(in.data(), in.size());
    std::vector<TStoredEvent> out;
    QVERIFY(EventBlocks::Decode(body, 1000, qint64(in.size()), out));
    QCOMPARE(out.size(), in.size());
    for (size_t k = 0; k < in.size(); ++k)
        QVERIFY2(Same(in[k], out[k]), qPrintable(QString::number(k)));
    // Records come from the row, not the body.
    QVERIFY(EventBlocks::Decode(body, 7, qint64(in.size()), out));
    QCOMPARE(out.back().Record, 7 + qint64(in.size()) - 1);
}

void tst_EventBlocks::damagedBodiesRefused()
{
    std::vector<TStoredEvent> in;
    for (qint64 k = 1; k <= 40; ++k)
        in.push_back(Event(k, k * 3, k * 400, 3949970575 + k));
    const QByteArray body = EventBlocks::Encode(in.data(), in.size());
    std::vector<TStoredEvent> out;
    QVERIFY(EventBlocks::Decode(body, 1, 40, out));
    // Cut anywhere, longer than its events, told the wrong count, or of an unknown format.
    for (qsizetype n = 0; n < body.size(); ++n)
        QVERIFY2(!EventBlocks::Decode(body.left(n), 1, 40, out), qPrintable(QString::number(n)));
    QVERIFY(!EventBlocks::Decode(body + '\0', 1, 40, out));
    QVERIFY(!EventBlocks::Decode(body, 1, 41, out));
    QVERIFY(!EventBlocks::Decode(body, 1, 39, out));
    QVERIFY(!EventBlocks::Decode(body, 1, -1, out));
    QByteArray other = body;
    other[0] = 3;
    QVERIFY(!EventBlocks::Decode(other, 1, 40, out));
    // Garbage is refused or read without harm, never read past its end.
    for (int seed = 0; seed < 200; ++seed) {
        QByteArray junk = body;
        for (int k = 0; k < 8; ++k)
            junk[1 + (seed * 131 + k * 977) % (junk.size() - 1)] = char(0xFF - seed - k);
        EventBlocks::Decode(junk, 1, 40, out);
    }
}

void tst_EventBlocks::firstFormatStillRead()
{
    // One event of a block written before the counter's figures were kept: line 5, offset
    // 100, start 7, channel 1, up, a fish, finished, no samples.
    const QByteArray body("\x01\x0A\xC8\x01\x0E\x21\x55\x02", 8);
    std::vector<TStoredEvent> out;
    QVERIFY(EventBlocks::Decode(body, 1, 1, out));
    QCOMPARE(out.size(), size_t(1));
    const TStoredEvent &e = out[0];
    QCOMPARE(e.Line, 5);
    QCOMPARE(e.FilePos, 100);
    QCOMPARE(e.Start, 7);
    QCOMPARE(e.Channel, 1);
    QCOMPARE(e.Direction, 'U');
    QVERIFY(e.Finished);
    QCOMPARE(e.Samples, 0);
    QCOMPARE(e.Conductivity, RecordFormat::NoNumber);
    QCOMPARE(e.Signal, RecordFormat::NoNumber);
    QCOMPARE(e.GhostOf, 0);
    QVERIFY(!EventBlocks::Decode(body.left(7), 1, 1, out));
}

QTEST_GUILESS_MAIN(tst_EventBlocks)
#include "tst_EventBlocks.moc"
