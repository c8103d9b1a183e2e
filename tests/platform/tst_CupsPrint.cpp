// Printing through a real CUPS queue: the cups-pdf printer "PDF" (Debian cups and
// printer-driver-cups-pdf), which .ci/run sets up and starts for its run. Without a
// running scheduler or without the queue the tests are skipped.

#include "dialogs/EventListModel.h"
#include "dialogs/LogPrint.h"
#include "platform/Printer.h"
#include "viewer/EventGraph.h"

#include "PdfPages.h"
#include "TestSupport.h"
#include "support/ViewerFixture.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTest>

namespace {
const QString Queue = QStringLiteral("PDF");

// The folders cups-pdf writes to: its Out setting (${HOME} being the home of the user who
// prints) and its folder for jobs of unknown users. VARLUNE_CUPS_PDF_OUT overrides both.
QStringList OutputFolders()
{
    if (!qEnvironmentVariableIsEmpty("VARLUNE_CUPS_PDF_OUT"))
        return {qEnvironmentVariable("VARLUNE_CUPS_PDF_OUT")};
    QString out = QStringLiteral("${HOME}/PDF");
    QString anon = QStringLiteral("/var/spool/cups-pdf/ANONYMOUS");
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        for (const QByteArray &raw : conf.readAll().split('\n')) {
            const QString line = QString::fromLocal8Bit(raw).trimmed();
            if (line.startsWith(QLatin1String("Out ")))
                out = line.mid(4).trimmed();
            else if (line.startsWith(QLatin1String("AnonDirName ")))
                anon = line.mid(12).trimmed();
        }
    }
    out.replace(QLatin1String("${HOME}"), QDir::homePath());
    return {out, anon};
}

bool EndsAsPdf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 6)
        return false;
    f.seek(qMax<qint64>(0, f.size() - 1024));
    return f.readAll().contains("%%EOF");
}

// All the waits for the printer together, so a scheduler that is up but slow fails the
// binary well within its time limit.
constexpr int PrinterBudgetMs = 45000;
QDeadlineTimer gPrinterBudget;

// The first PDF file that appears in one of the folders after since, complete (its size
// no longer changing); empty when none appears before the printer's budget is spent.
QString AwaitOutput(const QDateTime &since, const QSet<QString> &before)
{
    const QDeadlineTimer &deadline = gPrinterBudget;
    qint64 lastSize = -1;
    QString candidate;
    while (!deadline.hasExpired()) {
        for (const QString &dir : OutputFolders()) {
            for (const QFileInfo &f : QDir(dir).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time)) {
                if (before.contains(f.absoluteFilePath()) || f.lastModified() < since.addSecs(-1))
                    continue;
                // The printer writes page by page and may stop between pages for a while
                // on a busy machine: the file is done when it ends as a PDF ends.
                if (candidate == f.absoluteFilePath() && f.size() == lastSize && f.size() > 0 && EndsAsPdf(candidate))
                    return candidate;
                candidate = f.absoluteFilePath();
                lastSize = f.size();
                break;
            }
        }
        QTest::qWait(250);
    }
    return QString();
}

// How far apart two pictures of a page are (0 to 255 a pixel), both brought to one small
// grey picture first, so the printer's margins and rasterising do not count for much.
double Difference(const QImage &a, const QImage &b)
{
    const QSize small(40, 56);
    const QImage x =
        a.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    const QImage y =
        b.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int r = 0; r < small.height(); ++r)
        for (int col = 0; col < small.width(); ++col)
            sum += std::abs(int(x.pixel(col, r) & 0xFF) - int(y.pixel(col, r) & 0xFF));
    return sum / (small.width() * small.height());
}

// The orientation of a page's content on the sheet a printer delivered, against the same
// job written to a PDF file by Qt: a landscape page may come out as a portrait sheet that
// carries the page turned a quarter.
bool TurnedAQuarter(const QImage &sheet, const QImage &page, double *straight = nullptr, double *turned = nullptr)
{
    const double s = Difference(sheet, page);
    const double t = std::min(Difference(sheet, page.transformed(QTransform().rotate(90))),
                              Difference(sheet, page.transformed(QTransform().rotate(-90))));
    if (straight)
        *straight = s;
    if (turned)
        *turned = t;
    return t < s;
}

QString NoOutput()
{
    return QStringLiteral("the queue wrote no PDF file into %1 within %2 s of waiting in all")
        .arg(OutputFolders().join(QStringLiteral(", ")))
        .arg(PrinterBudgetMs / 1000);
}

QSet<QString> Existing()
{
    QSet<QString> s;
    for (const QString &dir : OutputFolders())
        for (const QFileInfo &f : QDir(dir).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
            s.insert(f.absoluteFilePath());
    return s;
}
} // namespace

class tst_CupsPrint : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void oneGraph();
    void batch();

private:
    TestFiles files;
    QString log;
};

void tst_CupsPrint::initTestCase()
{
    if (QPrinterInfo::printerInfo(Queue).isNull())
        QSKIP("no CUPS queue named PDF: cupsd is not running or has no cups-pdf queue (.ci/run sets one up)");
    if (!HavePdfTools())
        QSKIP("pdfinfo (poppler-utils) is needed to read the printed file");
    QList<TRec> recs;
    for (int i = 0; i < 22; ++i)
        recs << Fish(1 + i % 4, Ramp(60, -30 + i, 1));
    log = files.Write(QStringLiteral("cups.lg2"), CrLf(LogLines(recs)));
    gPrinterBudget.setRemainingTime(PrinterBudgetMs);
}

void tst_CupsPrint::init()
{
    Printer().SetOutputFileName(QString());
    Printer().Device()->setPrinterName(Queue);
    QCOMPARE(Printer().Device()->outputFormat(), QPrinter::NativeFormat);
}

void tst_CupsPrint::oneGraph()
{
    TfrmEdit dialog; // only as the graph's selection dialog, to load the log
    TEventGraph graph;
    graph.SetFormSelectLog(&dialog);
    dialog.LoadFile(log);
    graph.ShowRecord();
    graph.OnAllowPrint = [](QObject *, bool &allow) { allow = true; };
    Printer().SetOrientation(TPrinter::Orientation::Landscape);
    const QSet<QString> before = Existing();
    const QDateTime since = QDateTime::currentDateTime();
    graph.PrintGraph(&graph);
    QVERIFY(!Printer().Printing());
    const QString out = AwaitOutput(since, before);
    QVERIFY2(!out.isEmpty(), qPrintable(NoOutput()));
    const QList<QSizeF> pages = PdfPageSizes(out);
    QCOMPARE(pages.size(), 1);
    // The same page written by Qt itself is landscape; the printer's sheet is that page,
    // either as it stands or turned a quarter onto a portrait sheet.
    const QString reference = files.Path(QStringLiteral("reference.pdf"));
    Printer().SetOutputFileName(reference);
    graph.PrintGraph(&graph);
    Printer().SetOutputFileName(QString());
    const QList<QSizeF> refPages = PdfPageSizes(reference);
    QCOMPARE(refPages.size(), 1);
    QVERIFY(refPages.first().width() > refPages.first().height());
    if (pages.first().width() < pages.first().height()) {
        double straight = 0, turned = 0;
        const bool quarter =
            TurnedAQuarter(PdfPageImages(out).first(), PdfPageImages(reference).first(), &straight, &turned);
        QVERIFY2(quarter, qPrintable(QStringLiteral("straight %1, turned %2").arg(straight).arg(turned)));
    }
    QFile::remove(out);
}

void tst_CupsPrint::batch()
{
    TfrmEdit edit;
    TEventGraph graph;
    graph.SetFormSelectLog(&edit);
    edit.LoadFile(log);
    QVERIFY(edit.SelectFormat(QStringLiteral("3x7 Portrait")));
    for (int i = 0; i < 22; ++i)
        edit.TickGroup(i, true);
    const QSet<QString> before = Existing();
    const QDateTime since = QDateTime::currentDateTime();
    QVERIFY(edit.bbtnPrintClick());
    const QString out = AwaitOutput(since, before);
    QVERIFY2(!out.isEmpty(), qPrintable(NoOutput()));
    const QList<QSizeF> pages = PdfPageSizes(out);
    QCOMPARE(pages.size(), 2);
    for (const QSizeF &p : pages)
        QVERIFY2(p.width() < p.height(), "3x7 pages are portrait");
    // Standing, not turned: the same pages as Qt writes them to a file.
    const QString reference = files.Path(QStringLiteral("reference3x7.pdf"));
    Printer().SetOutputFileName(reference);
    QVERIFY(edit.bbtnPrintClick());
    Printer().SetOutputFileName(QString());
    const QList<QImage> sheets = PdfPageImages(out), refs = PdfPageImages(reference);
    QCOMPARE(refs.size(), 2);
    double straight = 0, turned = 0;
    QVERIFY2(!TurnedAQuarter(sheets.first(), refs.first(), &straight, &turned),
             qPrintable(QStringLiteral("straight %1, turned %2").arg(straight).arg(turned)));
    QFile::remove(out);
}

QTEST_MAIN(tst_CupsPrint)
#include "tst_CupsPrint.moc"
