#include "platform/Printer.h"

#include "platform/Exception.h"
#include "platform/PrintDialog.h"
#include "support/GuiTestSupport.h"
#include "support/PdfInfo.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

Q_DECLARE_METATYPE(TPrinter::Orientation)

namespace {
void PrintPages(TPrinter &printer, int pages)
{
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            printer.NewPage();
        QPainter *c = printer.Canvas();
        c->drawRect(0, 0, printer.PageWidth() - 1, printer.PageHeight() - 1);
        c->drawText(100, 200, QStringLiteral("Page %1").arg(i + 1));
    }
}

bool NoInstalledPrinter()
{
    return QPrinterInfo::availablePrinters().isEmpty();
}
} // namespace

class tst_Printer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void printsPagesToPdf_data();
    void printsPagesToPdf();
    void asksForPdfFileEveryJob();
    void cancelledFileChoice();
    void noChooserCancels();
    void unwritableFileThrows();
    void abortLeavesFileAsItWas();
    void misuseThrows();
    void printDialogSeam();
};

void tst_Printer::initTestCase()
{
    // The windowed application's chooser: the save dialog, scripted here.
    UsePrintFileDialog();
    if (!HavePdfInfo())
        QSKIP("pdfinfo (poppler-utils) is needed to check the printed files");
}

void tst_Printer::printsPagesToPdf_data()
{
    QTest::addColumn<TPrinter::Orientation>("orientation");
    QTest::newRow("landscape") << TPrinter::Orientation::Landscape;
    QTest::newRow("portrait") << TPrinter::Orientation::Portrait;
}

void tst_Printer::printsPagesToPdf()
{
    QFETCH(TPrinter::Orientation, orientation);
    TestFiles files;
    TPrinter printer;
    printer.SetOrientation(orientation);
    QCOMPARE(printer.GetOrientation(), orientation);
    printer.SetTitle(QStringLiteral("Brenmoor Varlune Graph"));
    QCOMPARE(printer.Title(), QStringLiteral("Brenmoor Varlune Graph"));
    printer.SetOutputFileName(files.Path(QStringLiteral("out.pdf")));
    QCOMPARE(printer.Device()->resolution(), 600);

    const bool landscape = orientation == TPrinter::Orientation::Landscape;
    QCOMPARE(printer.PageWidth() > printer.PageHeight(), landscape);
    // The printable area at 600 dpi of a sheet no larger than A3.
    QVERIFY(printer.PageWidth() > 3000 && printer.PageWidth() < 10000);
    QVERIFY(printer.PageHeight() > 3000 && printer.PageHeight() < 10000);

    QVERIFY(!printer.Printing());
    QVERIFY(printer.BeginDoc());
    QVERIFY(printer.Printing());
    QVERIFY(printer.Canvas());
    QCOMPARE(printer.Canvas()->device(), printer.Device());
    PrintPages(printer, 2);
    printer.EndDoc();
    QVERIFY(!printer.Printing());
    QVERIFY(!printer.Canvas());

    const PdfInfo info = ReadPdfInfo(files.Path(QStringLiteral("out.pdf")));
    QCOMPARE(info.Pages, 2);
    QCOMPARE(info.Width > info.Height, landscape);
    QCOMPARE(info.Title, QStringLiteral("Brenmoor Varlune Graph"));
}

void tst_Printer::asksForPdfFileEveryJob()
{
    if (!NoInstalledPrinter())
        QSKIP("a printer is installed: jobs go there");
    TestFiles files;
    ScriptedFileDialogs dialogs;
    dialogs.Choose(files.Path(QStringLiteral("first")));
    dialogs.Choose(files.Path(QStringLiteral("second.pdf")));
    TPrinter printer;
    printer.SetOrientation(TPrinter::Orientation::Landscape);
    for (int job = 0; job < 2; ++job) {
        QVERIFY(printer.BeginDoc());
        PrintPages(printer, job + 1);
        printer.EndDoc();
    }
    QVERIFY(dialogs.Done());
    QCOMPARE(dialogs.Requests().size(), 2);
    const TFileDialogRequest &r = dialogs.Requests()[0];
    QCOMPARE(r.Kind, TFileDialogRequest::Kind::Save);
    QCOMPARE(r.Filter, QStringLiteral("PDF file (*.pdf)|*.pdf"));
    QCOMPARE(r.DefaultExt, QStringLiteral("pdf"));
    QCOMPARE(ReadPdfInfo(files.Path(QStringLiteral("first.pdf"))).Pages, 1);
    QCOMPARE(ReadPdfInfo(files.Path(QStringLiteral("second.pdf"))).Pages, 2);
    QVERIFY(printer.OutputFileName().isEmpty());
}

void tst_Printer::cancelledFileChoice()
{
    if (!NoInstalledPrinter())
        QSKIP("a printer is installed: jobs go there");
    ScriptedFileDialogs dialogs;
    dialogs.Cancel();
    TPrinter printer;
    QVERIFY(!printer.BeginDoc());
    QVERIFY(!printer.Printing());
    QVERIFY(!printer.Canvas());
    QVERIFY(dialogs.Done());
}

void tst_Printer::noChooserCancels()
{
    if (!NoInstalledPrinter())
        QSKIP("a printer is installed: jobs go there");
    // Without windows (the command line) nothing can be asked: the job does not start.
    ScriptedFileDialogs dialogs;
    const TPrintFileChooser previous = SetPrintFileChooser(nullptr);
    TPrinter printer;
    const bool begun = printer.BeginDoc();
    SetPrintFileChooser(previous);
    QVERIFY(!begun);
    QVERIFY(!printer.Printing());
    QVERIFY(dialogs.Requests().isEmpty());
}

void tst_Printer::unwritableFileThrows()
{
    TestFiles files;
    TPrinter printer;
    printer.SetOutputFileName(files.Path(QStringLiteral("no/such/folder/out.pdf")));
    QVERIFY_THROWS_EXCEPTION(Exception, printer.BeginDoc());
    QVERIFY(!printer.Printing());
}

// A job is written beside its file and put in place when it ends: an abandoned one
// leaves no file, or the earlier one as it was.
void tst_Printer::abortLeavesFileAsItWas()
{
    TestFiles files;
    const QString path = files.Path(QStringLiteral("aborted.pdf"));
    TPrinter printer;
    printer.SetOutputFileName(path);
    QVERIFY(printer.BeginDoc());
    PrintPages(printer, 1);
    QVERIFY(!QFile::exists(path)); // nothing in place while the job runs
    printer.Abort();
    QVERIFY(!printer.Printing());
    QVERIFY(!QFile::exists(path));
    // The printer is usable again.
    QVERIFY(printer.BeginDoc());
    PrintPages(printer, 1);
    printer.EndDoc();
    QCOMPARE(ReadPdfInfo(path).Pages, 1);
    QCOMPARE(printer.OutputFileName(), path);

    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    const QByteArray before = earlier.readAll();
    earlier.close();
    QVERIFY(printer.BeginDoc());
    PrintPages(printer, 3);
    printer.Abort();
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), before);
    QCOMPARE(QDir(files.Path(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("aborted.pdf")});
}

void tst_Printer::misuseThrows()
{
    TestFiles files;
    TPrinter printer;
    QVERIFY_THROWS_EXCEPTION(Exception, printer.NewPage());
    QVERIFY_THROWS_EXCEPTION(Exception, printer.EndDoc());
    printer.SetOutputFileName(files.Path(QStringLiteral("x.pdf")));
    QVERIFY(printer.BeginDoc());
    QVERIFY_THROWS_EXCEPTION(Exception, printer.BeginDoc());
    printer.EndDoc();
}

void tst_Printer::printDialogSeam()
{
    ScriptedPrintDialog dialog;
    QPrinter *seen = nullptr;
    dialog.Expect(true);
    dialog.Expect(false);
    QVERIFY(ExecPrintDialog());
    QVERIFY(!ExecPrintDialog());
    QCOMPARE(dialog.Shown(), 2);
    QVERIFY(dialog.Done());
    {
        const TPrintDialogResponder previous = SetPrintDialogResponder([&seen](QPrinter *p) {
            seen = p;
            return true;
        });
        ExecPrintDialog();
        SetPrintDialogResponder(previous);
    }
    QCOMPARE(seen, Printer().Device());
}

QTEST_MAIN(tst_Printer)
#include "tst_Printer.moc"
