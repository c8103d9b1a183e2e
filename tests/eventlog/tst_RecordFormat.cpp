#include "eventlog/DataFile.h"
#include "eventlog/RecordFormat.h"

#include <QRandomGenerator>
#include <QTest>
#include <string>

using namespace RecordFormat;

namespace {
// The figures of every channel of a data line, pair by pair through GetDataPair.
void Reference(const std::string &line, TSampleStats stats[4])
{
    try {
        for (int k = 1;; ++k) {
            const TDataPair p = TDataFile::GetDataPair(std::string_view(line), k);
            stats[p.Channel - 1].Add(p.Value);
        }
    } catch (const EEndOfLine &) {
    }
}

QString Differs(const TSampleStats a[4], const TSampleStats b[4])
{
    for (int c = 0; c < 4; ++c)
        if (a[c].Count != b[c].Count || a[c].Max != b[c].Max || a[c].Min != b[c].Min || a[c].Peak != b[c].Peak
            || a[c].PeakPos != b[c].PeakPos)
            return QStringLiteral("channel %1: count %2/%3 max %4/%5 min %6/%7 peak %8/%9 at %10/%11")
                .arg(c + 1)
                .arg(a[c].Count)
                .arg(b[c].Count)
                .arg(a[c].Max)
                .arg(b[c].Max)
                .arg(a[c].Min)
                .arg(b[c].Min)
                .arg(a[c].Peak)
                .arg(b[c].Peak)
                .arg(a[c].PeakPos)
                .arg(b[c].PeakPos);
    return QString();
}
} // namespace

class tst_RecordFormat : public QObject {
    Q_OBJECT
private slots:
    void columns();
    void encodedPairsReadBack();
    void encodedStartRecords_data();
    void encodedStartRecords();
    void scalarAndSimdAgree_data();
    void scalarAndSimdAgree();
};

void tst_RecordFormat::columns()
{
    QCOMPARE(StartChannel("S 01/02/03 04:05:06 001 3 U 002"), 3);
    QCOMPARE(StartChannel("S 01/02/03 04:05:06 001 x U 002"), -1);
    QCOMPARE(StartChannel("S 01/02/03 04:05:06 001 "), -1); // column 25 missing
    QCOMPARE(StartChannel("S 01/02/03 04:05:06 001 7"), 7);
    QCOMPARE(FinishChannel("F 4"), 4);
    QCOMPARE(FinishChannel("F 7"), 0);
    QCOMPARE(FinishChannel("F "), 0);
    QCOMPARE(PairChannelBits('Z'), 1u);
    QCOMPARE(PairValue('Z', '5'), -91);
    QCOMPARE(PairValue('A', '3'), 19);
    QCOMPARE(CountSamples("D A3Z5A", 0), 2); // the odd last character is a sample too
}

void tst_RecordFormat::encodedPairsReadBack()
{
    for (int channel = 1; channel <= 4; ++channel)
        for (int value = -128; value <= 127; ++value) {
            std::string line = "D ";
            AppendPair(line, channel, value);
            QCOMPARE(line[3] & 0xF0, 0x30); // the counter's free bits
            const TDataPair p = TDataFile::GetDataPair(std::string_view(line), 1);
            QCOMPARE(p.Channel, channel);
            QCOMPARE(p.Value, value);
        }
}

void tst_RecordFormat::encodedStartRecords_data()
{
    QTest::addColumn<int>("peak");
    QTest::addColumn<int>("duration");
    QTest::addColumn<char>("channel");
    QTest::addColumn<char>("direction");
    QTest::addColumn<bool>("dummy");
    QTest::addColumn<char>("fill");
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("the counter's blanks")
        << 45 << 7 << '2' << 'D' << false << ' ' << QByteArray("S 01/02/03 04:05:06  45 2 D   7");
    QTest::newRow("zeros, a dummy") << 123 << 45 << '4' << 'U' << true << '0'
                                    << QByteArray("S 01/02/03 04:05:06 123 4 U 045*");
    QTest::newRow("zero and the largest")
        << 0 << 999 << '1' << 'E' << false << ' ' << QByteArray("S 01/02/03 04:05:06   0 1 E 999");
    QTest::newRow("a channel no event has")
        << 1 << 2 << '9' << 'U' << false << '0' << QByteArray("S 01/02/03 04:05:06 001 9 U 002");
}

void tst_RecordFormat::encodedStartRecords()
{
    QFETCH(int, peak);
    QFETCH(int, duration);
    QFETCH(char, channel);
    QFETCH(char, direction);
    QFETCH(bool, dummy);
    QFETCH(char, fill);
    QFETCH(QByteArray, record);
    char out[StartRecordMax];
    const size_t n = EncodeStart(out, "01/02/03 04:05:06", peak, channel, direction, duration, dummy, fill);
    QCOMPARE(QByteArray(out, qsizetype(n)), record);
    const std::string_view line(out, n);
    QCOMPARE(StartChannel(line), channel - '0');
    QCOMPARE(Column(line, DirectionColumn), int(direction));
    QCOMPARE(Column(line, DummyColumn) == '*', dummy);
}

void tst_RecordFormat::scalarAndSimdAgree_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("one channel") << 0;
    QTest::newRow("two channels alternating") << 1;
    QTest::newRow("four channels at random") << 2;
    QTest::newRow("runs of one channel, free bits set") << 3;
    QTest::newRow("extreme values") << 4;
}

void tst_RecordFormat::scalarAndSimdAgree()
{
    // Every length a data record can have, with every channel layout: the scalar loop is
    // checked against the pair decoder, and the SIMD loop (where the build has one)
    // against the scalar loop.
    QFETCH(int, layout);
    QRandomGenerator random(quint32(100 + layout));
    bool simd = false;
    for (int len = 0; len <= 2 * MaxPairs; ++len) {
        for (int round = 0; round < 8; ++round) {
            std::string line("D ");
            int run = 0, channel = int(random.bounded(4));
            for (int i = 0; i < len; i += 2) {
                switch (layout) {
                case 0:
                    break;
                case 1:
                    channel = (i / 2) % 2 ? 3 : 0;
                    break;
                case 2:
                    channel = int(random.bounded(4));
                    break;
                default:
                    if (run-- <= 0) {
                        channel = int(random.bounded(4));
                        run = int(random.bounded(20));
                    }
                    break;
                }
                int v = int(random.bounded(256));
                if (layout == 4)
                    v = random.bounded(2) ? 0x80 : 0x7F;
                const unsigned free1 = layout == 3 ? unsigned(random.bounded(4)) << 6 : 0x40;
                const unsigned free2 = layout == 3 ? unsigned(random.bounded(16)) << 4 : 0x30;
                line += char(free1 | unsigned(channel) << 4 | unsigned(v) >> 4);
                if (i + 1 < len)
                    line += char(free2 | (unsigned(v) & 0x0F));
            }
            TSampleStats want[4], scalar[4], vector[4];
            // Figures carried in from earlier lines must carry on the same way.
            for (TSampleStats *s : {want, scalar, vector})
                for (int c = 0; c < 4; ++c)
                    for (int k = 0; k < round; ++k)
                        s[c].Add(k * 7 % 41 - 20);
            Reference(line, want);
            const auto *pairs = reinterpret_cast<const unsigned char *>(line.data()) + 2;
            AddPairsScalar(pairs, line.size() - 2, scalar);
            const QString scalarDiff = Differs(want, scalar);
            QVERIFY2(scalarDiff.isEmpty(), qPrintable(QStringLiteral("scalar, length %1: ").arg(len) + scalarDiff));
            if (AddPairsSimd(pairs, line.size() - 2, vector)) {
                simd = true;
                const QString simdDiff = Differs(scalar, vector);
                QVERIFY2(simdDiff.isEmpty(), qPrintable(QStringLiteral("SIMD, length %1: ").arg(len) + simdDiff));
            }
        }
    }
    if (!simd)
        qInfo("this build has no SIMD loop: the scalar one was checked alone");
}

QTEST_GUILESS_MAIN(tst_RecordFormat)
#include "tst_RecordFormat.moc"
