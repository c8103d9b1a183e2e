#include "Printer.h"

#include "Exception.h"
#include "FileDialogs.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

struct TPrinter::Impl {
    QPrinter printer;
    std::unique_ptr<QPainter> painter;
    // The PDF file was chosen for this job only: the next job asks again.
    bool askedFile = false;
};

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
    d->askedFile = false;
}

QString TPrinter::OutputFileName() const
{
    return d->printer.outputFileName();
}

bool TPrinter::BeginDoc()
{
    if (Printing())
        throw Exception(QStringLiteral("Printing is already in progress"));
    QPrinter &p = d->printer;
    // Without an installed printer nothing would be written: ask where the PDF goes.
    const bool noDevice = QPrinterInfo::availablePrinters().isEmpty() || p.outputFormat() == QPrinter::PdfFormat;
    if (noDevice && p.outputFileName().isEmpty()) {
        TSaveDialog dlg;
        dlg.Title = QStringLiteral("Print to PDF File");
        dlg.Filter = QStringLiteral("PDF file (*.pdf)|*.pdf");
        dlg.DefaultExt = QStringLiteral("pdf");
        dlg.FileName = p.docName().isEmpty() ? QString() : p.docName() + QStringLiteral(".pdf");
        dlg.OverwritePrompt = true;
        if (!dlg.Execute())
            return false;
        p.setOutputFileName(dlg.FileName);
        d->askedFile = true;
    }
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&p)) {
        const QString target = p.outputFileName().isEmpty() ? p.printerName() : p.outputFileName();
        if (d->askedFile) {
            p.setOutputFileName(QString());
            d->askedFile = false;
        }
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
    if (d->askedFile) {
        d->printer.setOutputFileName(QString());
        d->askedFile = false;
    }
    if (!ok)
        throw Exception(QStringLiteral("Unable to finish printing"));
}

void TPrinter::Abort()
{
    if (!Printing())
        return;
    const QString file = d->printer.outputFileName();
    d->printer.abort();
    d->painter->end();
    d->painter.reset();
    // A PDF of a job that was abandoned is not worth keeping half written.
    if (!file.isEmpty() && d->printer.outputFormat() == QPrinter::PdfFormat)
        QFile::remove(file);
    if (d->askedFile) {
        d->printer.setOutputFileName(QString());
        d->askedFile = false;
    }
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

TPrinter &Printer()
{
    static TPrinter printer;
    return printer;
}
