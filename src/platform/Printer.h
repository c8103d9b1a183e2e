#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPrinter;

// The program-wide printer, on Qt Gui and Qt PrintSupport alone. With no printer installed
// a job goes to a PDF file: the one set with SetOutputFileName, or else one the file
// chooser gives at BeginDoc (the windowed programs' save dialog, UsePrintFileDialog).
class TPrinter {
public:
    enum class Orientation { Portrait, Landscape };

    TPrinter();
    virtual ~TPrinter();

    virtual void SetOrientation(Orientation o); // throws Exception when the printer refuses
    Orientation GetOrientation() const;
    int PageWidth() const; // printable area, printer pixels
    int PageHeight() const;
    void SetTitle(const QString &title);
    QString Title() const;
    void SetOutputFileName(const QString &pdfPath); // empty: the installed printer, or ask
    QString OutputFileName() const;
    // True when a job would have to ask for its PDF file: no printer is installed (or the
    // output is PDF) and no file is set.
    bool NeedsOutputFile() const;

    // Returns false when the user cancelled the choice of the PDF file; throws Exception
    // when the job cannot start (a file that cannot be written, a printer that refuses).
    bool BeginDoc();
    void NewPage();
    void EndDoc();
    void Abort();
    bool Printing() const;
    QPainter *Canvas(); // valid between BeginDoc and EndDoc
    QPrinter *Device(); // for the print dialog

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

TPrinter &Printer();

// Asked at BeginDoc where a job with neither a printer nor a file goes, with the name
// it proposes; nothing: the job is cancelled. None is set at first, so such a job is
// cancelled; returns the chooser it replaces.
using TPrintFileChooser = std::function<std::optional<QString>(const QString &proposedName)>;
TPrintFileChooser SetPrintFileChooser(TPrintFileChooser chooser);
