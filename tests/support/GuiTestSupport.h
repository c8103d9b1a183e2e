#pragma once

#include "platform/FileDialogs.h"
#include "platform/PrintDialog.h"

#include <QList>
#include <QString>
#include <optional>

// Records every open and save dialog and answers from a script. A dialog that the
// script does not expect fails the running test and is cancelled. Restores the
// previous responder when destroyed.
class ScriptedFileDialogs {
public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs();

    // The next dialog is confirmed with this path.
    void Choose(const QString &path);
    // The next dialog is cancelled.
    void Cancel();

    const QList<TFileDialogRequest> &Requests() const { return FRequests; }
    bool Done() const { return FAnswers.isEmpty(); }

private:
    std::optional<QString> Respond(const TFileDialogRequest &r);
    QList<std::optional<QString>> FAnswers;
    QList<TFileDialogRequest> FRequests;
    TFileDialogResponder FPrevious;
};

// Answers the print dialog from a script, in the same way.
class ScriptedPrintDialog {
public:
    ScriptedPrintDialog();
    ~ScriptedPrintDialog();

    void Expect(bool confirm);
    int Shown() const { return FShown; }
    bool Done() const { return FAnswers.isEmpty(); }

private:
    QList<bool> FAnswers;
    int FShown = 0;
    TPrintDialogResponder FPrevious;
};
