#pragma once

#include <functional>

class QPrinter;
class QWidget;

// The print dialog over the program-wide printer, through a seam so tests can script
// the answer. True when the user confirmed it.
bool ExecPrintDialog(QWidget *parent = nullptr);
// The same with a "Trace" tab beside the printer's: the fixed scale (the first 4 seconds
// across the page) or the whole trace fitted to it. The choice is kept while the program
// runs, in PrintWholeTrace.
bool ExecTracePrintDialog(QWidget *parent = nullptr);
bool &PrintWholeTrace();

using TPrintDialogResponder = std::function<bool(QPrinter *printer)>;
// Installs a responder that answers instead of the dialog; returns the one it replaces.
TPrintDialogResponder SetPrintDialogResponder(TPrintDialogResponder responder);

// Makes the save dialog (through the file dialog seam) the printer's file chooser: a job
// with no printer and no file asks for its PDF file. The windowed application sets it.
void UsePrintFileDialog();
