#include "TestSupport.h"
#include "eventlog/EventList.h"
#include "review/ReviewFile.h"
#include "platform/Exception.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/stat.h>

namespace {
// Three records: 1 at line 1, 2 at line 3, 3 at line 5.
QByteArray ThreeRecords()
{
    return CrLf({"S 01/05/25 10:00:00 001 1 U 002", "F 1", "S 01/05/25 10:01:00 001 2 D 002", "F 2",
                 "S 01/05/25 10:02:00 001 1 E 002", "F 1"});
}
} // namespace

class tst_ReviewFile : public QObject {
    Q_OBJECT
private slots:
    void verdictTexts();
    void notesRoundTrip_data();
    void notesRoundTrip();
    void writtenSortedWithCrLf();
    void readsHandEditedFiles_data();
    void readsHandEditedFiles();
    void damagedFiles_data();
    void damagedFiles();
    void rowsNotApplied_data();
    void rowsNotApplied();
    void missingFileIsEmpty();
    void setKeepsNoteAndClearRemoves();
    void writeReplacesWhole();
    void columnsByName_data();
    void columnsByName();
    void fourColumnFileRewrittenWithSeven();
    void notRegularFilesRefused_data();
    void notRegularFilesRefused();
    void oversizedFileRefused();
    void largeFileReadLikeParsed_data();
    void largeFileReadLikeParsed();
    void timesReadBackAsSpelt_data();
    void timesReadBackAsSpelt();
    void byteOrderMarkInsideFieldsKept();

private:
    TestFiles FFiles;
};

void tst_ReviewFile::largeFileReadLikeParsed_data()
{
    // Some 12 MiB: read from a file, the text is taken in pieces; every row has a note of
    // two lines in quotes, so pieces must end outside them, and line numbers run on.
    QByteArray body = QByteArray(TReviewFile::Header()) + "\r\n";
    for (int r = 1; r <= 160000; ++r)
        body += QByteArray::number(r) + ',' + QByteArray::number(r * 3)
                + ",up,\"seen, \"\"twice\"\"\r\nby two\",salmon," + (r % 2 ? "anna" : "bert")
                + ",2026-12-25T10:51:35+01:00\r\n";
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("whole") << body;
    QTest::newRow("a short row at the end") << body + "7,8,up\r\n";
    QTest::newRow("a row starting with a byte order mark") << body
                                                                  + "\xEF\xBB\xBF"
                                                                    "9,9,up,,,,\r\n";
    QTest::newRow("a quote never closed at the end") << body + "7,8,up,\"open\r\n";
    QTest::newRow("a quote inside a field at the end") << body + "7,8,u\"p,,,,\r\n";
}

void tst_ReviewFile::largeFileReadLikeParsed()
{
    QFETCH(QByteArray, bytes);
    const QString path = FFiles.Write(QStringLiteral("large.lg2.review.csv"), bytes);
    TReviewFile parsed, read;
    QStringList parseWarnings, readWarnings;
    const bool parsedOk = parsed.Parse(bytes, parseWarnings);
    QCOMPARE(read.Read(path, readWarnings), parsedOk);
    for (QString &w : parseWarnings)
        w = path + QStringLiteral(": ") + w;
    QCOMPARE(readWarnings, parseWarnings);
    QCOMPARE(read.Rows().size(), parsed.Rows().size());
    QCOMPARE(read.Intact(), parsed.Intact());
    QCOMPARE(read.ToCsv(), parsed.ToCsv());
    if (QTest::currentDataTag() == QByteArray("whole")) {
        QCOMPARE(read.Rows().size(), size_t(160000));
        QCOMPARE(read.Rows().back().Note, QStringLiteral("seen, \"twice\"\r\nby two"));
        QCOMPARE(read.ToCsv(), bytes);
    }
}

void tst_ReviewFile::verdictTexts()
{
    for (TVerdict v : {TVerdict::Up, TVerdict::Down, TVerdict::NotFish, TVerdict::Unsure}) {
        TVerdict back = TVerdict::None;
        QVERIFY(ParseVerdict(VerdictText(v), back));
        QCOMPARE(back, v);
    }
    QCOMPARE(VerdictText(TVerdict::NotFish), QStringLiteral("not-fish"));
    TVerdict v = TVerdict::Up;
    for (const char *bad : {"", "Up", "notfish", "clear", "up "})
        QVERIFY2(!ParseVerdict(QString::fromLatin1(bad), v), bad);
}

void tst_ReviewFile::notesRoundTrip_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QByteArray>("field"); // as it stands in the file
    QTest::newRow("plain") << QStringLiteral("weed") << QByteArray("weed");
    QTest::newRow("empty") << QString() << QByteArray("");
    QTest::newRow("comma") << QStringLiteral("a, b") << QByteArray("\"a, b\"");
    QTest::newRow("quotes") << QStringLiteral("the \"big\" one") << QByteArray("\"the \"\"big\"\" one\"");
    QTest::newRow("line break") << QStringLiteral("two\r\nlines") << QByteArray("\"two\r\nlines\"");
    QTest::newRow("bare LF") << QStringLiteral("two\nlines") << QByteArray("\"two\nlines\"");
    QTest::newRow("non-Latin") << QStringLiteral("lax \u00e5 \u0436") << QByteArray("lax \xc3\xa5 \xd0\xb6");
    QTest::newRow("only a quote") << QStringLiteral("\"") << QByteArray("\"\"\"\"");
}

void tst_ReviewFile::notesRoundTrip()
{
    QFETCH(QString, note);
    QFETCH(QByteArray, field);
    TReviewFile review;
    review.Set(2, 3, TVerdict::Down, &note);
    const QByteArray csv = review.ToCsv();
    QCOMPARE(csv, QByteArray("record,line,verdict,note,species,reviewer,time\r\n2,3,down,") + field + ",,,\r\n");
    TReviewFile back;
    QStringList warnings;
    QVERIFY(back.Parse(csv, warnings));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QCOMPARE(back.Rows().size(), size_t(1));
    QCOMPARE(back.Rows()[0].Note, note);
    QCOMPARE(back.Rows()[0].Verdict, QStringLiteral("down"));
    QCOMPARE(back.Rows()[0].Line, qint64(3));
}

void tst_ReviewFile::writtenSortedWithCrLf()
{
    TReviewFile review;
    review.Set(10, 40, TVerdict::Up);
    review.Set(2, 5, TVerdict::NotFish);
    review.Set(7, 9, TVerdict::Unsure);
    QCOMPARE(review.ToCsv(), QByteArray("record,line,verdict,note,species,reviewer,time\r\n2,5,not-fish,,,,\r\n7,9,"
                                        "unsure,,,,\r\n10,40,up,,,,\r\n"));
}

void tst_ReviewFile::readsHandEditedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("lastNote");
    QTest::newRow("LF line ends") << QByteArray("record,line,verdict,note\n1,1,up,x\n3,5,down,y\n") << 2
                                  << QStringLiteral("y");
    QTest::newRow("no line end at the end")
        << QByteArray("record,line,verdict,note\r\n1,1,up,last") << 1 << QStringLiteral("last");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFrecord,line,verdict,note\r\n1,1,up,m\r\n") << 1
                                     << QStringLiteral("m");
    QTest::newRow("blank lines") << QByteArray("record,line,verdict,note\r\n\r\n1,1,up,b\r\n\r\n") << 1
                                 << QStringLiteral("b");
    QTest::newRow("header only") << QByteArray("record,line,verdict,note\r\n") << 0 << QString();
    QTest::newRow("quoted verdict") << QByteArray("record,line,verdict,note\r\n1,1,\"up\",\"\"\r\n") << 1 << QString();
}

void tst_ReviewFile::readsHandEditedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    QFETCH(QString, lastNote);
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Parse(bytes, warnings));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QVERIFY(review.Intact());
    QCOMPARE(int(review.Rows().size()), rows);
    if (rows > 0) {
        QCOMPARE(review.Rows().back().Note, lastNote);
        QCOMPARE(review.Rows().back().Verdict.isEmpty(), false);
    }
}

void tst_ReviewFile::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("usable"); // the rows that could be read are served
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no record column") << QByteArray("rec,line,verdict,note\r\n1,1,up,\r\n") << false << 0
                                      << QStringLiteral("line 1: the header has no record column");
    QTest::newRow("no verdict column") << QByteArray("record,line,note\r\n1,1,x\r\n") << false << 0
                                       << QStringLiteral("line 1: the header has no verdict column");
    QTest::newRow("a column twice") << QByteArray("record,line,verdict,note,note\r\n1,1,up,a,b\r\n") << false << 0
                                    << QStringLiteral("line 1: the column note is named twice");
    QTest::newRow("not closed") << QByteArray("record,line,verdict,note\r\n1,1,up,\"open\r\n2,3,up,\r\n") << false << 0
                                << QStringLiteral("line 2: a quoted field is never closed");
    QTest::newRow("text after quote") << QByteArray("record,line,verdict,note\r\n1,1,up,\"a\"b\r\n") << false << 0
                                      << QStringLiteral("line 2: text after a closing quote");
    QTest::newRow("stray quote") << QByteArray("record,line,verdict,note\r\n1,1,up,a\"b\r\n") << false << 0
                                 << QStringLiteral("line 2: a quote inside a field that is not quoted");
    QTest::newRow("too few fields") << QByteArray("record,line,verdict,note\r\n1,1,up\r\n3,5,down,\r\n") << true << 1
                                    << QStringLiteral("line 2: 3 fields instead of 4; row ignored");
    QTest::newRow("seven columns, a row of four")
        << QByteArray("record,line,verdict,note,species,reviewer,time\r\n1,1,up,\r\n3,5,down,,,ann,\r\n") << true << 1
        << QStringLiteral("line 2: 4 fields instead of 7; row ignored");
    QTest::newRow("record not a number") << QByteArray("record,line,verdict,note\r\n1,1,up,\r\nx,5,down,\r\n") << true
                                         << 1
                                         << QStringLiteral(
                                                "line 3: the record and line must be numbers from 1; row ignored");
    QTest::newRow("record zero") << QByteArray("record,line,verdict,note\r\n0,1,up,\r\n") << true << 0
                                 << QStringLiteral("line 2: the record and line must be numbers from 1; row ignored");
    QTest::newRow("negative line") << QByteArray("record,line,verdict,note\r\n1,-1,up,\r\n") << true << 0
                                   << QStringLiteral("line 2: the record and line must be numbers from 1; row ignored");
    QTest::newRow("line counted past a quoted break")
        << QByteArray("record,line,verdict,note\r\n1,1,up,\"a\r\nb\"\r\n2\r\n") << true << 1
        << QStringLiteral("line 4: 1 fields instead of 4; row ignored");
}

void tst_ReviewFile::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, usable);
    QFETCH(int, rows);
    QFETCH(QString, warning);
    TReviewFile review;
    QStringList warnings;
    QCOMPARE(review.Parse(bytes, warnings), usable);
    QVERIFY(!review.Intact()); // a rewrite would lose something
    QCOMPARE(int(review.Rows().size()), rows);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].startsWith(warning), qPrintable(warnings[0]));
}

void tst_ReviewFile::rowsNotApplied_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QList<int>>("verdicts"); // per record
    QTest::addColumn<QString>("warning");
    QTest::newRow("all match") << QByteArray("1,1,down,\r\n3,5,not-fish,\r\n")
                               << QList<int>{int(TVerdict::Down), 0, int(TVerdict::NotFish)} << QString();
    QTest::newRow("wrong line") << QByteArray("1,1,down,\r\n2,4,up,\r\n") << QList<int>{int(TVerdict::Down), 0, 0}
                                << QStringLiteral("record 2 starts at line 3 of the log, not line 4");
    QTest::newRow("unknown verdict") << QByteArray("2,3,maybe,\r\n") << QList<int>{0, 0, 0}
                                     << QStringLiteral("record 2: unknown verdict 'maybe'");
    QTest::newRow("record beyond the log")
        << QByteArray("4,7,up,\r\n3,5,up,\r\n") << QList<int>{0, 0, int(TVerdict::Up)}
        << QStringLiteral("record 4 is not in the log (3 records)");
    QTest::newRow("twice: the later holds")
        << QByteArray("1,1,up,\r\n1,1,unsure,\r\n") << QList<int>{int(TVerdict::Unsure), 0, 0}
        << QStringLiteral("record 1 has more than one verdict");
}

void tst_ReviewFile::rowsNotApplied()
{
    QFETCH(QByteArray, rows);
    QFETCH(QList<int>, verdicts);
    QFETCH(QString, warning);
    TEventList list;
    list.LoadFromFile(FFiles.Write(QStringLiteral("three.lg2"), ThreeRecords()));
    QCOMPARE(list.Count(), 3);
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Parse(QByteArray("record,line,verdict,note\r\n") + rows, warnings));
    QVERIFY(warnings.isEmpty());
    const std::vector<TVerdict> got = review.Apply(list, warnings);
    QCOMPARE(got.size(), size_t(3));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(int(got[size_t(i)]), verdicts[i]);
    if (warning.isEmpty()) {
        QVERIFY(warnings.isEmpty());
    } else {
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith(warning), qPrintable(warnings[0]));
    }
    // Rows that are not applied are still kept, so a rewrite does not drop them.
    QVERIFY(review.Intact());
    QCOMPARE(int(review.Rows().size()), int(rows.count("\r\n")));
}

void tst_ReviewFile::missingFileIsEmpty()
{
    TReviewFile review;
    review.Set(1, 1, TVerdict::Up);
    QStringList warnings;
    QVERIFY(review.Read(FFiles.Path(QStringLiteral("none.lg2.review.csv")), warnings));
    QVERIFY(warnings.isEmpty());
    QVERIFY(review.Rows().empty());
    QVERIFY(review.Intact());
    QCOMPARE(TReviewFile::PathFor(QStringLiteral("/a/b.lg2")), QStringLiteral("/a/b.lg2.review.csv"));
}

void tst_ReviewFile::setKeepsNoteAndClearRemoves()
{
    TReviewFile review;
    const QString note = QStringLiteral("checked twice"), species = QStringLiteral("trout");
    review.Set(4, 9, TVerdict::Up, &note, &species);
    review.Set(5, 11, TVerdict::Down);
    review.Set(4, 9, TVerdict::NotFish); // no note nor species given: the old ones stay
    QCOMPARE(review.Rows().size(), size_t(2));
    QCOMPARE(review.ToCsv(), QByteArray("record,line,verdict,note,species,reviewer,time\r\n4,9,not-fish,checked "
                                        "twice,trout,,\r\n5,11,down,,,,\r\n"));
    const QString none;
    review.Set(4, 9, TVerdict::NotFish, &none); // an empty note given replaces it
    QVERIFY(review.ToCsv().contains("4,9,not-fish,,trout,,\r\n"));
    review.Set(4, 9, TVerdict::NotFish, nullptr, &none); // and an empty species
    QVERIFY(review.ToCsv().contains("4,9,not-fish,,,,\r\n"));
    QVERIFY(review.Clear(4));
    QVERIFY(!review.Clear(4));
    QCOMPARE(review.ToCsv(), QByteArray("record,line,verdict,note,species,reviewer,time\r\n5,11,down,,,,\r\n"));
}

void tst_ReviewFile::writeReplacesWhole()
{
    const QString path = FFiles.Write(QStringLiteral("w.lg2.review.csv"),
                                      "record,line,verdict,note\r\n1,1,up,a much longer note than the new one\r\n");
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Read(path, warnings));
    review.Clear(1);
    review.Set(2, 3, TVerdict::Down);
    review.Write(path);
    QCOMPARE(ReadAll(path), QByteArray("record,line,verdict,note,species,reviewer,time\r\n2,3,down,,,,\r\n"));
    // A folder in the way is refused, and nothing is left beside it.
    QVERIFY_THROWS_EXCEPTION(Exception, review.Write(FFiles.Path(QString())));
}

void tst_ReviewFile::columnsByName_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("species");
    QTest::addColumn<QString>("reviewer");
    QTest::addColumn<QString>("time");
    QTest::newRow("four columns of earlier versions")
        << QByteArray("record,line,verdict,note\r\n2,3,down,weed\r\n") << "down"
        << "weed" << QString() << QString() << QString();
    QTest::newRow("seven columns") << QByteArray(
        "record,line,verdict,note,species,reviewer,time\r\n2,3,up,n,salmon,ann,2026-12-25T10:51:35+00:00\r\n")
                                   << "up"
                                   << "n"
                                   << "salmon"
                                   << "ann"
                                   << "2026-12-25T10:51:35+00:00";
    QTest::newRow("another order") << QByteArray("time,reviewer,verdict,line,record\r\nt1,bo,not-fish,3,2\r\n")
                                   << "not-fish" << QString() << QString() << "bo"
                                   << "t1";
    QTest::newRow("only the needed three") << QByteArray("line,record,verdict\n3,2,unsure\n") << "unsure" << QString()
                                           << QString() << QString() << QString();
}

void tst_ReviewFile::columnsByName()
{
    QFETCH(QByteArray, bytes);
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Parse(bytes, warnings));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QCOMPARE(review.Rows().size(), size_t(1));
    const TReviewRow &r = review.Rows()[0];
    QCOMPARE(r.Record, qint64(2));
    QCOMPARE(r.Line, qint64(3));
    QTEST(r.Verdict, "verdict");
    QTEST(r.Note, "note");
    QTEST(r.Species, "species");
    QTEST(r.Reviewer, "reviewer");
    QTEST(r.Time.Text(), "time");
    // Read back from what is written, the row is the same.
    TReviewFile back;
    QVERIFY(back.Parse(review.ToCsv(), warnings));
    QVERIFY(warnings.isEmpty());
    QCOMPARE(back.Rows()[0].Reviewer, r.Reviewer);
    QCOMPARE(back.Rows()[0].Time.Text(), r.Time.Text());
    QVERIFY(review.ToCsv().startsWith("record,line,verdict,note,species,reviewer,time\r\n"));
}

void tst_ReviewFile::fourColumnFileRewrittenWithSeven()
{
    // A column this version does not know survives the rewrite after the seven.
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Parse("record,line,verdict,note,checked by\r\n1,1,up,old,x\r\n5,9,down,,y\r\n", warnings));
    QVERIFY(warnings.isEmpty());
    const QString species = QStringLiteral("sea trout");
    review.Set(5, 9, TVerdict::Unsure, nullptr, &species, QStringLiteral("ann"), QStringLiteral("T"));
    QCOMPARE(review.ToCsv(), QByteArray("record,line,verdict,note,species,reviewer,time,checked by\r\n"
                                        "1,1,up,old,,,,x\r\n5,9,unsure,,sea trout,ann,T,y\r\n"));
}

void tst_ReviewFile::notRegularFilesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("character device") << "device";
    QTest::newRow("directory") << "dir";
}

void tst_ReviewFile::notRegularFilesRefused()
{
    QFETCH(QString, kind);
    const QString path = FFiles.Path(kind + QStringLiteral(".lg2.review.csv"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QDir().mkdir(path));
    // At once: a FIFO with no writer would block a plain open, /dev/zero never ends.
    QElapsedTimer clock;
    clock.start();
    TReviewFile review;
    QStringList warnings;
    QVERIFY(!review.Read(path, warnings));
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!review.Intact());
    QCOMPARE(warnings, QStringList{path + QStringLiteral(" is not a regular file")});
    review.Set(1, 1, TVerdict::Up);
    QVERIFY_THROWS_EXCEPTION(Exception, review.Write(path));
    QFileInfo info(path);
    QVERIFY(!info.isFile() || info.isSymLink());
}

void tst_ReviewFile::oversizedFileRefused()
{
    const QString path = FFiles.Path(QStringLiteral("big.lg2.review.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write("record,line,verdict,note\r\n") > 0);
    QVERIFY(f.resize(TReviewFile::MaxBytes + 1));
    f.close();
    TReviewFile review;
    QStringList warnings;
    QVERIFY(!review.Read(path, warnings));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].startsWith(path + QStringLiteral(" is %1 bytes").arg(TReviewFile::MaxBytes + 1)),
             qPrintable(warnings[0]));
}

void tst_ReviewFile::timesReadBackAsSpelt_data()
{
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<bool>("packed");
    QTest::newRow("east of UTC") << QByteArray("2026-12-25T10:51:35+01:00") << true;
    QTest::newRow("west of UTC") << QByteArray("2026-06-01T23:59:60-09:30") << true;
    QTest::newRow("year 0001") << QByteArray("0001-01-01T00:00:00+00:00") << true;
    QTest::newRow("year 9999") << QByteArray("9999-12-31T23:59:59+14:00") << true;
    QTest::newRow("Z for UTC") << QByteArray("2026-12-25T10:51:35Z") << false;
    QTest::newRow("no offset") << QByteArray("2026-12-25T10:51:35") << false;
    QTest::newRow("month out of range") << QByteArray("2026-99-25T10:51:35+00:00") << false;
    QTest::newRow("blank for a sign") << QByteArray("2026-12-25T10:51:35 00:00") << false;
    QTest::newRow("words") << QByteArray("yesterday, after lunch") << false;
    QTest::newRow("not ASCII") << QByteArray("25. Dezember, früh") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_ReviewFile::timesReadBackAsSpelt()
{
    QFETCH(QByteArray, time);
    QFETCH(bool, packed);
    QByteArray csv = "record,line,verdict,note,species,reviewer,time\r\n1,2,up,,,ann,";
    const bool quoted = time.contains(',');
    csv += quoted ? '"' + time + '"' : time;
    csv += "\r\n";
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Parse(csv, warnings));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    const TReviewTime &t = review.Rows()[0].Time;
    QCOMPARE(t.Text(), QString::fromUtf8(time));
    QCOMPARE(t.IsPacked(), packed);
    QCOMPARE(t.IsEmpty(), time.isEmpty());
    // Written back byte for byte, and the same through a copy, a move and the text.
    QCOMPARE(review.ToCsv(), csv);
    TReviewTime copy = t;
    QCOMPARE(copy.Text(), t.Text());
    TReviewTime moved = std::move(copy);
    QCOMPARE(moved.Text(), t.Text());
    QVERIFY(copy.IsEmpty());
    copy = moved;
    QVERIFY(copy == t);
    QCOMPARE(TReviewTime(t.Text()).Text(), t.Text());
}

void tst_ReviewFile::byteOrderMarkInsideFieldsKept()
{
    // Only the file's own mark at its start is dropped; one starting a column's name or a
    // note is text, so the rewrite reads back (a column "\uFEFFrecord" is not "record").
    const QByteArray csv = "record,line,verdict,note,species,reviewer,time,\xEF\xBB\xBFrecord\r\n"
                           "1,2,up,\xEF\xBB\xBFweed,,ann,,x\r\n";
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Parse("\xEF\xBB\xBF" + csv, warnings));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QCOMPARE(review.Rows()[0].Note, QString(QChar(0xFEFF)) + QStringLiteral("weed"));
    QCOMPARE(review.ToCsv(), csv);
    TReviewFile again;
    QVERIFY(again.Parse(review.ToCsv(), warnings));
    QVERIFY(warnings.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ReviewFile)
#include "tst_ReviewFile.moc"
