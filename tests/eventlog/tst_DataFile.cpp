#include "eventlog/DataFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The reading rules, byte by byte and without a buffer, to check the block reader against.
struct NaiveReader {
    QByteArray bytes;
    qint64 pos = 0;
    int lineNo = 0;
    struct Result {
        QByteArray line;
        QString error; // empty when a line was read
    };
    std::optional<char> get()
    {
        if (pos >= bytes.size())
            return std::nullopt;
        return bytes[pos++];
    }
    Result readLine()
    {
        ++lineNo;
        QByteArray line;
        int i = 1;
        for (;;) {
            auto ch = get();
            if (!ch)
                return {{}, QStringLiteral("read")};
            if (i == 1 && *ch != 'S' && *ch != 'D' && *ch != 'F')
                return {{}, QStringLiteral("col1")};
            if (i == 2 && *ch != ' ')
                return {{}, QStringLiteral("col2")};
            if (*ch == '\r') {
                auto ch2 = get();
                if (!ch2)
                    return {{}, QStringLiteral("read")};
                if (*ch2 == '\n' || *ch2 == '\0')
                    return {line, {}};
                if (i + 1 > 255)
                    return {{}, QStringLiteral("long")};
                line += '\r';
                line += *ch2;
                i += 2;
                continue;
            }
            if (i > 255)
                return {{}, QStringLiteral("long")};
            line += *ch;
            ++i;
        }
    }
};

QString Classify(const Exception &e)
{
    const QString m = e.Message();
    if (dynamic_cast<const EEndOfFile *>(&e))
        return QStringLiteral("read");
    if (m.contains(QStringLiteral("col 1")))
        return QStringLiteral("col1");
    if (m.contains(QStringLiteral("col 2")))
        return QStringLiteral("col2");
    if (m.contains(QStringLiteral("longer")))
        return QStringLiteral("long");
    return m;
}
} // namespace

class tst_DataFile : public QObject {
    Q_OBJECT
private slots:
    void lineEnds_data();
    void lineEnds();
    void formatErrors_data();
    void formatErrors();
    void lastLineWithoutEnd();
    void lineLengthLimit();
    void filePosAndSeek();
    void sizeTakenAtOpening();
    void unopenableFiles_data();
    void unopenableFiles();
    void closedFileReadsFail();
    void dataPairs_data();
    void dataPairs();
    void matchesByteByByteReading();
    void longestLinesWithLoneCr_data();
    void longestLinesWithLoneCr();

private:
    // Reads the file at path, holding bytes, with the block reader and by the plain rules.
    static void ReadsAsNaive(const QString &path, const QByteArray &bytes);
    TestFiles files;
};

void tst_DataFile::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::newRow("CR LF") << QByteArray("S a\r\nD b\r\n") << QList<QByteArray>{"S a", "D b"};
    QTest::newRow("CR NUL") << QByteArray("S a\r\0D b\r\0", 10) << QList<QByteArray>{"S a", "D b"};
    QTest::newRow("mixed") << QByteArray("S a\r\0D b\r\nF 1\r\0", 15) << QList<QByteArray>{"S a", "D b", "F 1"};
    QTest::newRow("lone LF is text") << QByteArray("D a\nb\r\n") << QList<QByteArray>{"D a\nb"};
    QTest::newRow("CR then other byte") << QByteArray("D a\rxb\r\n") << QList<QByteArray>{"D a\rxb"};
    QTest::newRow("CR CR LF") << QByteArray("D a\r\r\nb\r\n") << QList<QByteArray>{"D a\r\r\nb"};
    QTest::newRow("empty record") << QByteArray("D \r\n") << QList<QByteArray>{"D "};
}

void tst_DataFile::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, lines);
    TDataFile f;
    f.OpenFile(files.Write(QStringLiteral("ends.lg2"), bytes));
    for (const QByteArray &expected : lines)
        QCOMPARE(f.ReadLine(), expected);
    QCOMPARE(f.LineNo(), int(lines.size()));
    QCOMPARE(f.FilePos(), qint64(bytes.size()));
    std::string_view rest;
    QVERIFY(!f.NextLine(rest));
    QVERIFY_THROWS_EXCEPTION(EEndOfFile, f.ReadLine());
}

void tst_DataFile::formatErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty line") << QByteArray("S a\r\n\r\n")
                                << QStringLiteral("Invalid file format: \r found in col 1 in line 2");
    QTest::newRow("letter only") << QByteArray("F\r\n")
                                 << QStringLiteral("Invalid file format: non-space char found in col 2 in line 1");
    QTest::newRow("bad letter") << QByteArray("D 1\r\nX 1\r\n")
                                << QStringLiteral("Invalid file format: X found in col 1 in line 2");
    QTest::newRow("lower case") << QByteArray("s 1\r\n")
                                << QStringLiteral("Invalid file format: s found in col 1 in line 1");
    QTest::newRow("no space") << QByteArray("S\t1\r\n")
                              << QStringLiteral("Invalid file format: non-space char found in col 2 in line 1");
    QTest::newRow("lone LF line") << QByteArray("S a\r\n\nD b\r\n")
                                  << QStringLiteral("Invalid file format: \n found in col 1 in line 2");
}

void tst_DataFile::formatErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TDataFile f;
    f.OpenFile(files.Write(QStringLiteral("bad.lg2"), bytes));
    try {
        for (int i = 0; i < 10; ++i)
            f.ReadLine();
        QFAIL("no format error");
    } catch (const EInvalidFileFormat &e) {
        QCOMPARE(e.Message(), message);
    }
}

void tst_DataFile::lastLineWithoutEnd()
{
    TDataFile f;
    f.OpenFile(files.Write(QStringLiteral("open.lg2"), "S a\r\nD 12"));
    QCOMPARE(f.ReadLine(), QByteArray("S a"));
    try {
        f.ReadLine();
        QFAIL("the unended line was returned");
    } catch (const EEndOfFile &e) {
        QCOMPARE(e.Message(), QStringLiteral("Unable to read character"));
    }
    // A carriage return at the very end is no line end either.
    f.OpenFile(files.Write(QStringLiteral("open2.lg2"), "D 12\r"));
    std::string_view line;
    QVERIFY(!f.NextLine(line));
}

void tst_DataFile::lineLengthLimit()
{
    const QByteArray full = "D " + QByteArray(253, 'A');
    QCOMPARE(full.size(), 255);
    TDataFile f;
    f.OpenFile(files.Write(QStringLiteral("long.lg2"), full + "\r\n" + full + "A\r\nD 1\r\n"));
    QCOMPARE(f.ReadLine(), full);
    try {
        f.ReadLine();
        QFAIL("a 256-character line was accepted");
    } catch (const EInvalidFileFormat &e) {
        QCOMPARE(e.Message(), QStringLiteral("Invalid file format: line longer than 255 characters in line 2"));
    }
    // A carriage return and its byte that would make the line 256 long are rejected too.
    f.OpenFile(files.Write(QStringLiteral("long2.lg2"), "D " + QByteArray(252, 'A') + "\rx\r\n"));
    QVERIFY_THROWS_EXCEPTION(EInvalidFileFormat, f.ReadLine());
    f.OpenFile(files.Write(QStringLiteral("long3.lg2"), "D " + QByteArray(251, 'A') + "\rx\r\n"));
    QCOMPARE(f.ReadLine().size(), 255);
}

void tst_DataFile::filePosAndSeek()
{
    const QByteArray bytes = CrLf({"S 1", "D 22", "F 1"});
    TDataFile f;
    f.OpenFile(files.Write(QStringLiteral("pos.lg2"), bytes));
    QCOMPARE(f.FilePos(), qint64(0));
    f.ReadLine();
    QCOMPARE(f.FilePos(), qint64(5));
    QCOMPARE(f.LineNo(), 1);
    f.ReadLine();
    QCOMPARE(f.FilePos(), qint64(11));
    f.SetFilePos(5);
    QCOMPARE(f.ReadLine(), QByteArray("D 22"));
    QCOMPARE(f.LineNo(), 3); // a seek does not reset the count
    f.SetFilePos(0);
    QCOMPARE(f.ReadChar(), 'S');
    QCOMPARE(f.FilePos(), qint64(1));
    f.SetFilePos(bytes.size());
    QVERIFY_THROWS_EXCEPTION(EEndOfFile, f.ReadChar());
}

void tst_DataFile::sizeTakenAtOpening()
{
    const QString path = files.Write(QStringLiteral("grow.lg2"), CrLf({"S 1"}));
    TDataFile f;
    f.OpenFile(path);
    QCOMPARE(f.FileSize(), qint64(5));
    QFile more(path);
    QVERIFY(more.open(QIODevice::Append));
    more.write("D 12\r\n");
    more.close();
    QCOMPARE(f.FileSize(), qint64(5));
    QCOMPARE(f.ReadLine(), QByteArray("S 1"));
    QCOMPARE(f.ReadLine(), QByteArray("D 12")); // what was appended can still be read
}

void tst_DataFile::unopenableFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // after "File NAME"
    QTest::newRow("missing") << "missing" << " not found";
    QTest::newRow("a folder") << "folder" << " is a directory";
    // At once, not waiting for a writer that may never come.
    QTest::newRow("a FIFO without a writer") << "fifo" << " is not a regular file";
    QTest::newRow("a device") << "device" << " is not a regular file";
    QTest::newRow("no read permission") << "unreadable" << " cannot be read: permission denied";
}

void tst_DataFile::unopenableFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QString name = files.Path(kind + QStringLiteral(".lg2"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(name));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    if (kind == QLatin1String("device"))
        name = QStringLiteral("/dev/zero");
    if (kind == QLatin1String("unreadable")) {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        name = files.Write(QStringLiteral("unreadable.lg2"), CrLf({"S 1"}));
        QVERIFY(QFile::setPermissions(name, QFileDevice::WriteOwner));
    }
    TDataFile f;
    try {
        f.OpenFile(name);
        QFAIL("opened it");
    } catch (const EFileNotFound &e) {
        QCOMPARE(e.Message(), QStringLiteral("File ") + name + said);
    }
    QVERIFY(!f.IsOpen());
    QVERIFY_THROWS_EXCEPTION(EFileReadError, f.ReadLine());
}

void tst_DataFile::closedFileReadsFail()
{
    TDataFile f;
    QVERIFY_THROWS_EXCEPTION(EFileReadError, f.ReadChar());
    f.OpenFile(files.Write(QStringLiteral("c.lg2"), CrLf({"S 1"})));
    f.Close();
    QVERIFY(!f.IsOpen());
    QVERIFY_THROWS_EXCEPTION(EFileReadError, f.ReadLine());
}

void tst_DataFile::dataPairs_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("channel"); // 0: EEndOfLine
    QTest::addColumn<int>("value");
    QTest::newRow("A3") << QByteArray("D A3") << 1 << 1 << 19;
    QTest::newRow("Z5") << QByteArray("D Z5") << 1 << 2 << -91;
    QTest::newRow("second pair") << QByteArray("D A3Z5") << 2 << 2 << -91;
    QTest::newRow("odd length") << QByteArray("D 4") << 1 << 4 << 64;
    QTest::newRow("past odd end") << QByteArray("D 4") << 2 << 0 << 0;
    QTest::newRow("no pairs") << QByteArray("D ") << 1 << 0 << 0;
    QTest::newRow("free bits set") << QByteArray("D \xff\xff") << 1 << 4 << -1;
    QTest::newRow("channel 3 max") << QByteArray("D '/") << 1 << 3 << 127;
    QTest::newRow("minimum") << QByteArray("D 80") << 1 << 4 << -128;
}

void tst_DataFile::dataPairs()
{
    QFETCH(QByteArray, line);
    QFETCH(int, k);
    QFETCH(int, channel);
    QFETCH(int, value);
    if (channel == 0) {
        try {
            TDataFile::GetDataPair(line, k);
            QFAIL("no end of line");
        } catch (const EEndOfLine &e) {
            QCOMPARE(e.Message(), QStringLiteral("End of line reached"));
        }
        return;
    }
    const TDataPair p = TDataFile::GetDataPair(line, k);
    QCOMPARE(p.Channel, channel);
    QCOMPARE(p.Value, value);
}

void tst_DataFile::matchesByteByByteReading()
{
    // Random logs with every kind of line end and error, large enough to cross many
    // buffer boundaries, read by the block reader and by the plain rules.
    QRandomGenerator rng(20261224);
    const char alphabet[] = "SDF  \r\r\n\n\0AZ09*";
    for (int round = 0; round < 12; ++round) {
        QByteArray bytes;
        const int lines = 3000 + int(rng.bounded(3000));
        for (int l = 0; l < lines; ++l) {
            const int kind = int(rng.bounded(100));
            if (kind < 3) {
                for (int n = int(rng.bounded(8)); n > 0; --n)
                    bytes += alphabet[rng.bounded(int(sizeof(alphabet) - 1))];
            } else {
                bytes += "SDF"[rng.bounded(3)];
                bytes += ' ';
                const int len = int(rng.bounded(kind < 6 ? 300 : 250));
                for (int n = 0; n < len; ++n)
                    bytes += char(rng.bounded(kind < 10 ? 256 : 64) + (kind < 10 ? 0 : 48));
                bytes += rng.bounded(4) == 0 ? QByteArray("\r\0", 2) : QByteArray("\r\n");
            }
        }
        ReadsAsNaive(files.Write(QStringLiteral("random.lg2"), bytes), bytes);
        if (QTest::currentTestFailed())
            return;
    }
}

// Lines about the longest allowed with a carriage return that does not end them, at the
// start of the file and across a refill of the reader's buffer.
void tst_DataFile::longestLinesWithLoneCr_data()
{
    QTest::addColumn<QByteArray>("bytes");
    constexpr int Block = 256 * 1024; // the reader's buffer size
    const QList<std::pair<const char *, QByteArray>> ends{{"CR LF", "\r\n"},
                                                          {"CR x CR LF", "\rx\r\n"},
                                                          {"CR CR LF", "\r\r\n"},
                                                          {"CR NUL", QByteArray("\r\0", 2)},
                                                          {"CR then a line", "\rS 2\r\n"},
                                                          {"CR at the end", "\r"}};
    for (const int at : {0, Block - 300, Block - 256, Block - 255, Block - 2})
        for (const int length : {252, 253, 254, 255, 256})
            for (const auto &[name, end] : ends) {
                QByteArray bytes;
                // Lines that bring the long one to offset at.
                while (bytes.size() < at) {
                    const int left = at - int(bytes.size());
                    const int take = left > 200 ? 150 : left;
                    bytes += take >= 5 ? "D " + QByteArray(take - 4, 'A') + "\r\n" : QByteArray(take, 'Q');
                }
                bytes += "D " + QByteArray(length - 2, 'B') + end + "F 1\r\n";
                QTest::addRow("%d long at %d, %s", length, at, name) << bytes;
            }
}

void tst_DataFile::longestLinesWithLoneCr()
{
    QFETCH(QByteArray, bytes);
    ReadsAsNaive(files.Write(QStringLiteral("longest.lg2"), bytes), bytes);
}

void tst_DataFile::ReadsAsNaive(const QString &path, const QByteArray &bytes)
{
    {
        TDataFile f;
        f.OpenFile(path);
        NaiveReader naive{bytes};
        for (;;) {
            const NaiveReader::Result want = naive.readLine();
            QString got;
            QByteArray line;
            try {
                line = f.ReadLine();
            } catch (const Exception &e) {
                got = Classify(e);
            }
            QCOMPARE(got, want.error);
            QCOMPARE(f.LineNo(), naive.lineNo);
            if (want.error.isEmpty()) {
                QCOMPARE(line, want.line);
                QCOMPARE(f.FilePos(), naive.pos);
            }
            if (want.error == QStringLiteral("read"))
                break;
            if (!want.error.isEmpty()) {
                // Both readers go on from where the error left them.
                QCOMPARE(f.FilePos(), naive.pos);
            }
        }
    }
}

QTEST_GUILESS_MAIN(tst_DataFile)
#include "tst_DataFile.moc"
