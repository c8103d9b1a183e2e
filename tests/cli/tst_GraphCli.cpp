#include "PdfPages.h"
#include "support/GraphFixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

namespace {
using Run = CliResult;
Run Cli(const QStringList &args)
{
    return RunCli(args);
}

QByteArray Log()
{
    QList<QByteArray> lines{StartRecord("25/01/05 14:03:27", 1, 'U')};
    lines << DataLines(1, Ramp(250, -120, 1)) << "F 1";
    lines << StartRecord("25/01/05 14:04:00", 3, 'D') << "F 3";
    return CrLf(lines);
}

// 1: a fish whose trace runs on into 2, a plain event; 3: a plain event; 4: a fish.
QByteArray BatchLog()
{
    QList<QByteArray> lines{StartRecord("25/01/05 14:03:27", 1, 'U')};
    lines << DataLines(1, Ramp(60, -50, 1));
    lines << StartRecord("25/01/05 14:03:30", 1, 'E') << DataLines(1, Ramp(60, 10, 1)) << "F 1";
    lines << StartRecord("25/01/05 14:04:00", 2, 'E') << DataLines(2, Ramp(30, 0, 2)) << "F 2";
    lines << StartRecord("25/01/05 14:05:00", 3, 'D') << DataLines(3, Ramp(30, 40, -2)) << "F 3";
    return CrLf(lines);
}
} // namespace

class tst_GraphCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(!qEnvironmentVariableIsEmpty("VARLUNE_CLI")); }
    void render_data();
    void render();
    void renderEmptyRecord();
    void print();
    void fitPictures_data();
    void fitPictures();
    void failures_data();
    void failures();
    void withoutDrawingModule();
    void batchPrint_data();
    void batchPrint();
    void batchPrintFailures_data();
    void batchPrintFailures();
    void moduleWritesAsTheProgram();

private:
    TestFiles files;
};

void tst_GraphCli::render_data()
{
    QTest::addColumn<QStringList>("size");
    QTest::addColumn<QSize>("picture");
    QTest::newRow("default box") << QStringList() << QSize(1000, 284);
    QTest::newRow("800x200") << QStringList({"--size", "800x200"}) << QSize(2000, 184);
}

void tst_GraphCli::render()
{
    QFETCH(QStringList, size);
    QFETCH(QSize, picture);
    const QString log = files.Write("r.lg2", Log());
    const QString out = files.Path("r.png");
    const Run r = Cli(QStringList{"render", log, "1", out} + size);
    QCOMPARE(r.Err.contains("rror"), false);
    QCOMPARE(r.Status, 0);
    const QImage img(out);
    QCOMPARE(img.size(), picture);
    // Red trace, black grid, no cursor (nothing inverted to cyan from white).
    QVERIFY(CountColour(img, img.rect(), qRgb(255, 0, 0)) > 1000);
    QVERIFY(CountColour(img, img.rect(), qRgb(0, 0, 0)) > 1000);
    QCOMPARE(CountColour(img, img.rect(), qRgb(0, 255, 255)), 0);
}

void tst_GraphCli::renderEmptyRecord()
{
    const QString out = files.Path("e.png");
    const Run r = Cli({"render", files.Write("e.lg2", Log()), "2", out});
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    const QImage img(out);
    QCOMPARE(img.size(), QSize(400, 300));
    QCOMPARE(CountNot(img, img.rect(), qRgb(255, 255, 255)), 0);
}

void tst_GraphCli::print()
{
    const QString out = files.Path("p.pdf");
    const Run r = Cli({"print", files.Write("p.lg2", Log()), "1", out});
    QCOMPARE(r.Status, 0);
    QFile pdf(out);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    // One landscape page.
    QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
    const qsizetype box = bytes.indexOf("/MediaBox [");
    QVERIFY(box >= 0);
    const QList<QByteArray> dims = bytes.mid(box + 11, 40).split(']').first().simplified().split(' ');
    QCOMPARE(dims.size(), 4);
    QVERIFY(dims[2].toDouble() > dims[3].toDouble());
}

void tst_GraphCli::fitPictures_data()
{
    // The trace climbs from -120 over 250 samples. Paper's fixed scale ends at sample 100
    // (value -21, mid-height) at the right edge; the screen picture at that scale is as
    // wide as the whole trace; --fit brings its top end to the box's or page's edge.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("fit");
    QTest::newRow("render") << QStringList{"render"} << false;
    QTest::newRow("render --fit") << QStringList{"render", "--fit"} << true;
    QTest::newRow("print") << QStringList{"print"} << false;
    QTest::newRow("print --fit") << QStringList{"print", "--fit"} << true;
    QTest::newRow("batch-print") << QStringList{"batch-print", "--records", "1"} << false;
    QTest::newRow("batch-print --fit") << QStringList{"batch-print", "--fit", "--records", "1"} << true;
}

void tst_GraphCli::fitPictures()
{
    QFETCH(QStringList, args);
    QFETCH(bool, fit);
    const QString verb = args.takeFirst();
    const bool pdf = verb != QLatin1String("render");
    if (pdf && !HavePdfTools())
        QSKIP("pdftoppm (poppler-utils) is needed to read the printed pages");
    const QString log = files.Write("fit.lg2", Log());
    const QString out = files.Path(pdf ? "fit.pdf" : "fit.png");
    QStringList call{verb, log};
    if (verb != QLatin1String("batch-print"))
        call << "1";
    call << out;
    const Run r = Cli(call + args);
    QCOMPARE(r.Status, 0);
    const QImage img = pdf ? PdfPageImages(out, 60).first() : QImage(out);
    QVERIFY(!img.isNull());
    if (!pdf)
        QCOMPARE(img.width(), fit ? 400 : 1000);
    // The rightmost column with red in it, and the highest red pixel there.
    auto red = [&](int x, int y) {
        const QRgb c = img.pixel(x, y);
        return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
    };
    int right = -1, top = -1;
    for (int x = img.width() - 1; x >= 0 && right < 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (red(x, y)) {
                right = x;
                top = y;
                break;
            }
    QVERIFY(right > img.width() * 9 / 10);
    if (fit)
        QVERIFY2(top < img.height() / 4, qPrintable(QStringLiteral("%1 of %2").arg(top).arg(img.height())));
    else if (pdf)
        QVERIFY2(top > img.height() * 2 / 5, qPrintable(QStringLiteral("%1 of %2").arg(top).arg(img.height())));
}

void tst_GraphCli::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("record beyond the file")
        << QStringList({"render", "LOG", "3", "OUT.png"}) << 1 << QByteArray("no record 3 (the log has 1 to 2)\n");
    QTest::newRow("missing file") << QStringList({"render", "MISSING", "1", "OUT.png"}) << 1 << QByteArray("not found");
    QTest::newRow("bad size") << QStringList({"render", "LOG", "1", "OUT.png", "--size", "80"}) << 2
                              << QByteArray("--size");
    QTest::newRow("no record number") << QStringList({"render", "LOG", "x", "OUT.png"}) << 2 << QByteArray("RECNO");
    // Refused at once, not 14 s and gigabytes later.
    QTest::newRow("size past 100 Mpixel")
        << QStringList({"render", "LOG", "1", "OUT.png", "--size", "30000x20000"}) << 2
        << QByteArray("--size 30000x20000 is 600000000 pixels, more than 100000000");
    QTest::newRow("largest size typed") << QStringList({"render", "LOG", "1", "OUT.png", "--size", "99999x99999"}) << 2
                                        << QByteArray("more than 100000000");
    QTest::newRow("a record number of 23 digits")
        << QStringList({"render", "LOG", "12345678901234567890123", "OUT.png"}) << 1
        << QByteArray("no record 12345678901234567890123 (the log has 1 to 2)\n");
    QTest::newRow("print arguments") << QStringList({"print", "LOG", "1"}) << 2 << QByteArray("print takes");
    QTest::newRow("unwritable picture") << QStringList({"render", "LOG", "1", "/nonexistent/dir/x.png"}) << 1
                                        << QByteArray("write error: /nonexistent/dir/x.png: No such file or directory");
}

void tst_GraphCli::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    const QString log = files.Write("f.lg2", Log());
    for (QString &a : args) {
        if (a == QLatin1String("LOG"))
            a = log;
        else if (a == QLatin1String("MISSING"))
            a = files.Path("missing.lg2");
        else if (a == QLatin1String("OUT.png"))
            a = files.Path("out.png");
    }
    const Run r = Cli(args);
    QCOMPARE(r.Status, status);
    QVERIFY2(r.Err.contains(err), r.Err.constData());
}

void tst_GraphCli::withoutDrawingModule()
{
    // A program copied away from its drawing module still runs its other verbs.
    const QString alone = files.Path(QStringLiteral("varlune-cli"));
    QVERIFY(QFile::copy(qEnvironmentVariable("VARLUNE_CLI"), alone));
    QFile::setPermissions(alone, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = files.Write(QStringLiteral("alone.lg2"), Log());
    QProcess p;
    p.start(alone, {QStringLiteral("render"), log, QStringLiteral("1"), files.Path(QStringLiteral("alone.png"))});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardError().contains("drawing module"));
    QVERIFY(!QFile::exists(files.Path(QStringLiteral("alone.png"))));
    p.start(alone, {QStringLiteral("info"), log});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("Total: 2"));
}

void tst_GraphCli::batchPrint_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("one record brings its trace's group") << QStringList{"--records", "2"} << 2 << true;
    QTest::newRow("fish and the events of their traces") << QStringList{"--records", "fish"} << 3 << true;
    QTest::newRow("a range twice over prints each once") << QStringList{"--records", "3-4,4,3"} << 2 << true;
    QTest::newRow("all on one portrait page")
        << QStringList{"--format", "3x7 Portrait", "--records", "all"} << 1 << false;
}

void tst_GraphCli::batchPrint()
{
    QFETCH(QStringList, options);
    QFETCH(int, pages);
    QFETCH(bool, landscape);
    if (!HavePdfTools())
        QSKIP("pdfinfo (poppler-utils) is needed to read the printed file");
    const QString out = files.Path("batch.pdf");
    const Run r = Cli(QStringList{"batch-print", files.Write("b.lg2", BatchLog()), out} + options);
    QCOMPARE(r.Status, 0);
    QCOMPARE(r.Err, QByteArray());
    const QList<QSizeF> sizes = PdfPageSizes(out);
    QCOMPARE(sizes.size(), pages);
    for (const QSizeF &s : sizes)
        QCOMPARE(s.width() > s.height(), landscape);
}

void tst_GraphCli::batchPrintFailures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("record beyond the log")
        << QStringList{"LOG", "OUT", "--records", "1-5"} << 1 << QByteArray("no record 5 (the log has 1 to 4)\n");
    QTest::newRow("record 0") << QStringList{"LOG", "OUT", "--records", "0,2"} << 1
                              << QByteArray("no record 0 (the log has 1 to 4)\n");
    QTest::newRow("no fish") << QStringList{"NOFISH", "OUT", "--records", "fish"} << 1
                             << QByteArray("No records to print");
    QTest::newRow("missing log") << QStringList{"MISSING", "OUT", "--records", "1"} << 1 << QByteArray("not found");
    QTest::newRow("unwritable folder") << QStringList{"LOG", "/nonexistent/dir/x.pdf", "--records", "1"} << 1
                                       << QByteArray("/nonexistent/dir/x.pdf");
    QTest::newRow("open range") << QStringList{"LOG", "OUT", "--records", "1-"} << 2 << QByteArray("--records");
    QTest::newRow("backward range") << QStringList{"LOG", "OUT", "--records", "3-1"} << 2 << QByteArray("--records");
    QTest::newRow("no records") << QStringList{"LOG", "OUT"} << 2 << QByteArray("batch-print takes");
    QTest::newRow("unknown format") << QStringList{"LOG", "OUT", "--format", "2x2 Portrait", "--records", "1"} << 2
                                    << QByteArray("--format");
}

void tst_GraphCli::batchPrintFailures()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    const QString out = files.Path("kept.pdf");
    const QByteArray before("an earlier file");
    files.Write("kept.pdf", before);
    for (QString &a : args) {
        if (a == QLatin1String("LOG"))
            a = files.Write("b.lg2", BatchLog());
        else if (a == QLatin1String("NOFISH"))
            a = files.Write("nofish.lg2", CrLf({StartRecord("25/01/05 14:03:27", 2, 'E'), "F 2"}));
        else if (a == QLatin1String("MISSING"))
            a = files.Path("missing.lg2");
        else if (a == QLatin1String("OUT"))
            a = out;
    }
    const Run r = Cli(QStringList{"batch-print"} + args);
    QCOMPARE(r.Status, status);
    QVERIFY2(r.Err.contains(err), r.Err.constData());
    // Nothing is written over the target, and nothing is left beside it.
    QFile kept(out);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), before);
    QCOMPARE(QDir(files.Path(".")).entryList({"*kept*"}, QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});
    QCOMPARE(QDir(files.Path(".")).entryList({".varlune-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
}

// The drawing module keeps its own copy of the platform's state; the program hands its
// own across, so the module's messages come out as the other verbs' do: log bytes as
// they are, names as typed.
void tst_GraphCli::moduleWritesAsTheProgram()
{
    QList<QByteArray> lines{"S 25/01/05 14:03:27 \xe9\xe9\xe9 Z U"};
    lines << StartRecord("25/01/05 14:03:28", 1, 'U') << DataLines(1, Ramp(20, 0, 1)) << "F 1";
    const QString log = files.Write(QStringLiteral("n\u00f6.lg2"), CrLf(lines));
    const Run r = Cli({"render", log, "2", files.Path("m.png")});
    QCOMPARE(r.Status, 1);
    QCOMPARE(r.Err, QByteArray("Invalid event start record S 25/01/05 14:03:27 \xe9\xe9\xe9 Z U at line 1\n")
                        + "no record 2 (the log has 1 to 1)\n");
    const QString missing = files.Path(QStringLiteral("m\u00f6.lg2"));
    const Run gone = Cli({"print", missing, "1", files.Path("m.pdf")});
    QCOMPARE(gone.Status, 1);
    QCOMPARE(gone.Err, "File " + missing.toUtf8() + " not found\n");
}

QTEST_MAIN(tst_GraphCli)
#include "tst_GraphCli.moc"
