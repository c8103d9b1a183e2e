#include "PrintDialog.h"

#include "FileDialogs.h"
#include "Printer.h"

#include <QPrintDialog>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
TPrintDialogResponder &Current()
{
    static TPrintDialogResponder responder;
    return responder;
}

// traceTab: with the "Trace" tab.
bool Exec(QWidget *parent, bool traceTab)
{
    const TPrintDialogResponder responder = Current();
    if (responder)
        return responder(Printer().Device());
    QPrintDialog dlg(Printer().Device(), parent);
    if (!traceTab)
        return dlg.exec() == QDialog::Accepted;
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("tabTrace"));
    tab->setWindowTitle(QStringLiteral("Trace"));
    auto *fixed = new QRadioButton(QStringLiteral("&Fixed scale: the first 4 seconds across the page"), tab);
    fixed->setObjectName(QStringLiteral("rbFixedScale"));
    auto *whole = new QRadioButton(QStringLiteral("&Whole trace: fitted to the page's width"), tab);
    whole->setObjectName(QStringLiteral("rbWholeTrace"));
    (PrintWholeTrace() ? whole : fixed)->setChecked(true);
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(fixed);
    layout->addWidget(whole);
    layout->addStretch();
    dlg.setOptionTabs({tab});
    if (dlg.exec() != QDialog::Accepted)
        return false;
    PrintWholeTrace() = whole->isChecked();
    return true;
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
    return Exec(parent, false);
}

bool &PrintWholeTrace()
{
    static bool whole = false;
    return whole;
}

bool ExecTracePrintDialog(QWidget *parent)
{
    return Exec(parent, true);
}

void UsePrintFileDialog()
{
    SetPrintFileChooser([](const QString &proposedName) -> std::optional<QString> {
        TSaveDialog dlg;
        dlg.Title = QStringLiteral("Print to PDF File");
        dlg.Filter = QStringLiteral("PDF file (*.pdf)|*.pdf");
        dlg.DefaultExt = QStringLiteral("pdf");
        dlg.FileName = proposedName;
        dlg.OverwritePrompt = true;
        if (!dlg.Execute())
            return std::nullopt;
        return dlg.FileName;
    });
}
