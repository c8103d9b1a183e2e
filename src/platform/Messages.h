#pragma once

#include "Exception.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string_view>

// The one seam through which every message box of the program goes. The windowed
// program installs a responder that shows real boxes; the command line writes them
// to standard error; tests install a scripted responder.

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Plain };

// Buttons, combinable.
enum TMsgDlgButton : int { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

// Modal results.
// mrExtra: the request's ExtraButton was pressed.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrExtra = 100 };

struct TMessageRequest {
    TMessageRequest(TMsgDlgType kind = TMsgDlgType::Plain, QString text = QString(), int buttons = mbOK)
        : Kind(kind), Text(std::move(text)), Buttons(buttons)
    {
    }
    TMsgDlgType Kind = TMsgDlgType::Plain;
    QString Text;
    int Buttons = mbOK;
    // Optional: a check box under the text; its state on closing goes to *CheckBoxChecked.
    QString CheckBoxText;
    bool *CheckBoxChecked = nullptr;
    // Optional: one more button beside the standard ones; pressing it gives mrExtra.
    QString ExtraButton;
};

using TMessageResponder = std::function<int(const TMessageRequest &)>;

// Installs a responder and returns the one it replaces.
TMessageResponder SetMessageResponder(TMessageResponder responder);
// The responder now installed.
TMessageResponder MessageResponder();

// Shows a box and returns the modal result of the button pressed.
int MessageDlg(const QString &text, TMsgDlgType kind, int buttons);

// The same for a request with a check box or an extra button.
int MessageDlg(const TMessageRequest &request);

// A plain box with an OK button.
void ShowMessage(const QString &text);

// A plain box's text as bytes (a file's bytes as they are). Where a writer is installed
// (the command line's standard error), the load of a damaged log hands it the plain boxes
// of its bad lines directly, without a string or a responder call per line.
using TPlainTextWriter = void (*)(std::string_view text);
void SetPlainTextWriter(TPlainTextWriter writer);
TPlainTextWriter PlainTextWriter();

// Warnings as shown to a user, capped as a load's skipped lines are: the first
// MaxShownWarnings as they are, then one line that counts the rest.
constexpr qsizetype MaxShownWarnings = 1000;
QStringList CappedWarnings(const QStringList &warnings);

// The application's error report: an error box with the exception's text.
void ShowErrorReport(const QString &text);

