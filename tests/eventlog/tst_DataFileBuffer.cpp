#include "eventlog/DataFile.h"
#include "support/TestSupport.h"

#include <QTest>

// Line ends that fall on or around a refill of the reader's block buffer must read
// exactly as anywhere else: lines, offsets after each line, and seeks back.
class tst_DataFileBuffer : public QObject {
    Q_OBJECT
private slots:
    void lineEndAtRefill_data();
    void lineEndAtRefill();
    void overlongAcrossRefill();
    void dataScanStopsAtEveryOtherLine_data();
    void dataScanStopsAtEveryOtherLine();
};

namespace {
constexpr qint64 Block = 256 * 1024; // the reader's buffer size

struct TRefLine {
    QByteArray Text;
    qint64 End; // offset after the line end
};

// Byte by byte: CR LF and CR NUL end a line; CR with any other byte stays in it.
QList<TRefLine> Split(const QByteArray &bytes)
{
    QList<TRefLine> lines;
    QByteArray cur;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' && i + 1 < bytes.size()) {
            const char c2 = bytes[++i];
            if (c2 == '\n' || c2 == '\0') {
                lines.append({cur, i + 1});
                cur.clear();
            } else {
                cur += c;
                cur += c2;
            }
        } else {
            cur += c;
        }
    }
    return lines;
}

// Data lines of varying length up to offset `at`, then the given bytes.
QByteArray PadTo(qint64 at, const QByteArray &tail)
{
    QByteArray b;
    int n = 0;
    while (b.size() < at) {
        qint64 room = at - b.size(); // the line and its CR LF
        int len = 3 + (n++ * 37) % 250;
        if (room - (len + 2) < 5 && room >= 5)
            len = int(room - 2); // the last filler line ends exactly at `at`
        if (room < 5) {
            b.chop(2 + (5 - room)); // shorten the previous line and end it again
            b += "\r\n";
            continue;
        }
        b += "D " + QByteArray(len - 2, 'A') + "\r\n";
    }
    return b + tail;
}
} // namespace

void tst_DataFileBuffer::lineEndAtRefill_data()
{
    QTest::addColumn<qint64>("crAt");
    QTest::addColumn<QByteArray>("after");
    for (const qint64 delta : {-3, -2, -1, 0, 1, 2})
        for (const auto &[name, after] : {std::pair<const char *, QByteArray>("LF", "\n"),
                                          {"NUL", QByteArray(1, '\0')},
                                          {"other", "x"},
                                          {"CR", "\r"}}) {
            QTest::addRow("%s at block%+lld", name, static_cast<long long>(delta)) << Block + delta << after;
        }
}

void tst_DataFileBuffer::lineEndAtRefill()
{
    QFETCH(qint64, crAt);
    QFETCH(QByteArray, after);
    // A line whose CR sits at crAt, then more lines.
    const qint64 lineStart = crAt - 21;
    QByteArray bytes = PadTo(lineStart, "S 01/03/25 06:00:" + QByteArray("05") + " a" + "\r" + after);
    QCOMPARE(bytes.indexOf('\r', lineStart), crAt);
    bytes += "D A3A4\r\nF 1\r\nD " + QByteArray(200, 'B') + "\r\n";
    TestFiles files;
    const QString path = files.Write(QStringLiteral("log.lg2"), bytes);
    const QList<TRefLine> ref = Split(bytes);

    TDataFile df;
    df.OpenFile(path);
    QList<qint64> ends;
    for (int i = 0; i < ref.size(); ++i) {
        QByteArray line;
        try {
            line = df.ReadLine();
        } catch (const Exception &e) {
            QFAIL(qPrintable(QStringLiteral("line %1: %2").arg(i + 1).arg(e.Message())));
        }
        QCOMPARE(line, ref[i].Text);
        QCOMPARE(df.FilePos(), ref[i].End);
        QCOMPARE(df.LineNo(), i + 1);
        ends << df.FilePos();
    }
    std::string_view rest;
    QVERIFY(!df.NextLine(rest));

    // Seek back to just before the line with the CR and read it again.
    const qsizetype k = ref.size() - 4;
    df.SetFilePos(ends[k - 1]);
    QCOMPARE(df.ReadLine(), ref[k].Text);
    QCOMPARE(df.FilePos(), ref[k].End);
}

void tst_DataFileBuffer::overlongAcrossRefill()
{
    const QByteArray bytes = PadTo(Block - 100, "D " + QByteArray(300, 'C') + "\r\n");
    TestFiles files;
    TDataFile df;
    df.OpenFile(files.Write(QStringLiteral("log.lg2"), bytes));
    const int lines = int(Split(bytes).size());
    for (int i = 1; i < lines; ++i)
        df.ReadLine();
    QVERIFY_THROWS_EXCEPTION(EInvalidFileFormat, df.ReadLine());
}

void tst_DataFileBuffer::dataScanStopsAtEveryOtherLine_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QByteArray>("odd"); // a line the data scan must leave to ReadLine
    QTest::addColumn<bool>("skipBad");
    const QList<std::pair<const char *, QByteArray>> odd = {
        {"start record", "S 01/03/25 06:00:05 001 1 U 002\r\n"},
        {"finish record", "F 2\r\n"},
        {"lone CR in a data line", "D AB\rCD\r\n"},
        {"CR CR LF", "D AB\r\r\n"},
        {"CR NUL", QByteArray("D ABCD\r\0", 9)},
        {"overlong data line", "D " + QByteArray(300, 'E') + "\r\n"},
        {"data line of 255", "D " + QByteArray(253, 'F') + "\r\n"},
        {"column 1", "X bad\r\n"},
        {"column 2", "DX\r\n"},
        {"letter alone", "D\r\n"},
        {"empty line", "\r\n"},
        {"cut at the end", "D AB"},
    };
    for (const qint64 delta : {-40, -5, -3, -2, -1, 0, 1, 2, 70})
        for (const auto &[name, bytes] : odd)
            for (const bool skip : {false, true})
                QTest::addRow("%s at block%+lld%s", name, static_cast<long long>(delta), skip ? ", skipping" : "")
                    << Block + delta << bytes << skip;
}

void tst_DataFileBuffer::dataScanStopsAtEveryOtherLine()
{
    // Reading with the data scan before each line (as a load does) gives every line, line
    // number, offset and error that reading line by line gives.
    QFETCH(qint64, at);
    QFETCH(QByteArray, odd);
    QFETCH(bool, skipBad);
    QByteArray bytes = PadTo(at, odd);
    if (!odd.endsWith("D AB"))
        bytes += PadTo(3000, "F 1\r\n");
    TestFiles files;
    const QString path = files.Write(QStringLiteral("log.lg2"), bytes);

    struct TRead {
        QList<QByteArray> Lines;
        QList<qint64> LineNos, Ends; // after each line that ReadLine returned
        QStringList Errors;
    };
    // scan 0: line by line; 1: the data scan with its callback; 2: the data scan without.
    auto read = [&](int scan) {
        TRead r;
        TDataFile df;
        df.SetSkipBadLines(skipBad);
        df.OpenFile(path);
        for (;;) {
            if (scan == 2) {
                const qint64 before = df.LineNo();
                const qint64 n = df.SkipDataLines();
                if (df.LineNo() != before + n)
                    r.Errors << QStringLiteral("LineNo moved by %1 for %2 lines").arg(df.LineNo() - before).arg(n);
            } else if (scan == 1) {
                const qint64 before = df.LineNo();
                qint64 k = 0;
                const qint64 n = df.ScanDataLines([&](std::string_view l) {
                    r.Lines << QByteArray(l.data(), qsizetype(l.size()));
                    r.LineNos << before + ++k;
                    r.Ends << -1; // known only for the last line passed
                });
                if (n != k || df.LineNo() != before + n)
                    r.Errors << QStringLiteral("the scan passed %1 lines, called back %2").arg(n).arg(k);
                if (n > 0)
                    r.Ends.last() = df.FilePos();
            }
            std::string_view line;
            try {
                if (!df.NextLine(line))
                    break;
            } catch (const EBadLine &e) {
                r.Errors << e.Message();
                continue;
            } catch (const Exception &e) {
                r.Errors << e.Message();
                if (!skipBad && dynamic_cast<const ELineTooLong *>(&e) && df.SkipRestOfLine())
                    continue;
                break;
            }
            r.Lines << QByteArray(line.data(), qsizetype(line.size()));
            r.LineNos << df.LineNo();
            r.Ends << df.FilePos();
        }
        return r;
    };
    const TRead plain = read(0), scanned = read(1), skipped = read(2);
    QVERIFY(plain.Lines.size() > 100);
    QCOMPARE(scanned.Lines, plain.Lines);
    QCOMPARE(scanned.LineNos, plain.LineNos);
    QCOMPARE(scanned.Errors, plain.Errors);
    for (int i = 0; i < plain.Ends.size(); ++i)
        if (scanned.Ends[i] >= 0)
            QCOMPARE(scanned.Ends[i], plain.Ends[i]);
    // Passed over without a callback: the lines read are those of the same numbers, and
    // every line that is not a well-formed data line is among them.
    QCOMPARE(skipped.Errors, plain.Errors);
    QList<qint64> wanted;
    for (int i = 0; i < plain.Lines.size(); ++i)
        if (!plain.Lines[i].startsWith("D ") || plain.Lines[i].contains('\r'))
            wanted << plain.LineNos[i];
    for (int i = 0; i < skipped.Lines.size(); ++i) {
        const qsizetype k = plain.LineNos.indexOf(skipped.LineNos[i]);
        QVERIFY(k >= 0);
        QCOMPARE(skipped.Lines[i], plain.Lines[k]);
        QCOMPARE(skipped.Ends[i], plain.Ends[k]);
        wanted.removeOne(skipped.LineNos[i]);
    }
    QVERIFY2(wanted.isEmpty(), "a line that is no data record was passed over");
}

QTEST_GUILESS_MAIN(tst_DataFileBuffer)
#include "tst_DataFileBuffer.moc"
