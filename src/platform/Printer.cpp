#include "Printer.h"

#include "Exception.h"
#include "OutputFile.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

struct TPrinter::Impl {
    QPrinter printer;
    std::unique_ptr<QPainter> painter;
    // The PDF file was chosen for this job only: the next job asks again.
    bool askedFile = false;
    // A PDF job is written here and becomes the chosen file only when it is complete.
    std::unique_ptr<TOutputScratch> scratch;

    // Back to the file the user gave (or none, when it was asked for this job).
    void RestoreFileName()
    {
        if (scratch)
            printer.setOutputFileName(scratch->Target());
        if (askedFile) {
            printer.setOutputFileName(QString());
            askedFile = false;
        }
    }
};

namespace {
TPrintFileChooser &Chooser()
{
    static TPrintFileChooser chooser;
    return chooser;
}

// A whole PDF ends with its end-of-file marker: one cut short by a full disk does not.
bool IsCompletePdf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16 || !f.seek(f.size() - 16))
        return false;
    return f.read(16).contains("%%EOF");
}
} // namespace

TPrinter::TPrinter() : d(std::make_unique<Impl>())
{
    d->printer.setResolution(600);
}

TPrinter::~TPrinter()
{
    if (Printing())
        Abort();
}

void TPrinter::SetOrientation(Orientation o)
{
    const auto qo = o == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    if (!d->printer.setPageOrientation(qo))
        throw Exception(QStringLiteral("Printer refuses the page orientation"));
}

TPrinter::Orientation TPrinter::GetOrientation() const
{
    return d->printer.pageLayout().orientation() == QPageLayout::Landscape ? Orientation::Landscape
                                                                           : Orientation::Portrait;
}

int TPrinter::PageWidth() const
{
    return d->printer.width();
}

int TPrinter::PageHeight() const
{
    return d->printer.height();
}

void TPrinter::SetTitle(const QString &title)
{
    d->printer.setDocName(title);
}

QString TPrinter::Title() const
{
    return d->printer.docName();
}

void TPrinter::SetOutputFileName(const QString &pdfPath)
{
    d->printer.setOutputFileName(pdfPath);
    // Qt turns to PDF only for a name ending in ".pdf"; with a printer installed any other
    // name (a device, a FIFO) would get the printer's own output, whose write failures
    // go unnoticed. A file is always written as a PDF here.
    if (!pdfPath.isEmpty())
        d->printer.setOutputFormat(QPrinter::PdfFormat);
    d->askedFile = false;
}

QString TPrinter::OutputFileName() const
{
    return d->printer.outputFileName();
}

bool TPrinter::NeedsOutputFile() const
{
    const QPrinter &p = d->printer;
    return (QPrinterInfo::availablePrinters().isEmpty() || p.outputFormat() == QPrinter::PdfFormat)
           && p.outputFileName().isEmpty();
}

bool TPrinter::BeginDoc()
{
    if (Printing())
        throw Exception(QStringLiteral("Printing is already in progress"));
    QPrinter &p = d->printer;
    // Without an installed printer nothing would be written: ask where the PDF goes.
    const bool noDevice = QPrinterInfo::availablePrinters().isEmpty() || p.outputFormat() == QPrinter::PdfFormat;
    if (noDevice && p.outputFileName().isEmpty()) {
        // Copy: a chooser may replace itself while it answers.
        const TPrintFileChooser chooser = Chooser();
        const std::optional<QString> chosen =
            chooser ? chooser(p.docName().isEmpty() ? QString() : p.docName() + QStringLiteral(".pdf")) : std::nullopt;
        if (!chosen || chosen->isEmpty())
            return false;
        p.setOutputFileName(*chosen);
        d->askedFile = true;
    }
    // Never write into (or remove) what the file name holds before the job is done. With a
    // printer installed, a file name without ".pdf" keeps the native format, which writes
    // the file all the same.
    if (!p.outputFileName().isEmpty()) {
        try {
            d->scratch = std::make_unique<TOutputScratch>(p.outputFileName());
        } catch (...) {
            d->RestoreFileName();
            throw;
        }
        p.setOutputFileName(d->scratch->Path());
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&p)) {
        d->RestoreFileName();
        const QString target = p.outputFileName().isEmpty() ? p.printerName() : p.outputFileName();
        d->scratch.reset();
        throw Exception(QStringLiteral("Unable to start printing to ") + target);
    }
    d->painter = std::move(painter);
    return true;
}

void TPrinter::NewPage()
{
    if (!Printing())
        throw Exception(QStringLiteral("Printer is not printing"));
    if (!d->printer.newPage())
        throw Exception(QStringLiteral("Unable to start a new page"));
}

void TPrinter::EndDoc()
{
    if (!Printing())
        throw Exception(QStringLiteral("Printer is not printing"));
    const bool ok = d->painter->end();
    d->painter.reset();
    d->RestoreFileName();
    const std::unique_ptr<TOutputScratch> scratch = std::move(d->scratch);
    if (!ok)
        throw Exception(QStringLiteral("Unable to finish printing"));
    if (scratch) {
        if (!IsCompletePdf(scratch->Path()))
            throw Exception(
                QStringLiteral("write error: %1: %2").arg(scratch->Target(), WriteFailureReason(scratch->Path())));
        scratch->Commit();
    }
}

void TPrinter::Abort()
{
    if (!Printing())
        return;
    d->printer.abort();
    d->painter->end();
    d->painter.reset();
    // The abandoned job's scratch file goes; the file the user named stays as it was.
    d->RestoreFileName();
    d->scratch.reset();
}

bool TPrinter::Printing() const
{
    return d->painter != nullptr;
}

QPainter *TPrinter::Canvas()
{
    return d->painter.get();
}

QPrinter *TPrinter::Device()
{
    return &d->printer;
}

TPrintFileChooser SetPrintFileChooser(TPrintFileChooser chooser)
{
    TPrintFileChooser old = std::move(Chooser());
    Chooser() = std::move(chooser);
    return old;
}

TPrinter &Printer()
{
    static TPrinter printer;
    return printer;
}
