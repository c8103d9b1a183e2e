#include "PrintDialog.h"

#include "Printer.h"

#include <QPrintDialog>

namespace {
TPrintDialogResponder &Current()
{
    static TPrintDialogResponder responder;
    return responder;
}
} // namespace

TPrintDialogResponder SetPrintDialogResponder(TPrintDialogResponder responder)
{
    TPrintDialogResponder old = std::move(Current());
    Current() = std::move(responder);
    return old;
}

bool ExecPrintDialog(QWidget *parent)
{
    const TPrintDialogResponder responder = Current();
    if (responder)
        return responder(Printer().Device());
    QPrintDialog dlg(Printer().Device(), parent);
    return dlg.exec() == QDialog::Accepted;
}
