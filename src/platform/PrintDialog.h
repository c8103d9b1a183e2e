#pragma once

#include <functional>

class QPrinter;
class QWidget;

// The print dialog over the program-wide printer, through a seam so tests can script
// the answer. True when the user confirmed it.
bool ExecPrintDialog(QWidget *parent = nullptr);

using TPrintDialogResponder = std::function<bool(QPrinter *printer)>;
// Installs a responder that answers instead of the dialog; returns the one it replaces.
TPrintDialogResponder SetPrintDialogResponder(TPrintDialogResponder responder);
