#include "GuiTestSupport.h"

#include <QTest>

ScriptedFileDialogs::ScriptedFileDialogs()
{
    FPrevious = SetFileDialogResponder([this](const TFileDialogRequest &r) { return Respond(r); });
}

ScriptedFileDialogs::~ScriptedFileDialogs()
{
    SetFileDialogResponder(FPrevious);
}

void ScriptedFileDialogs::Choose(const QString &path)
{
    FAnswers.append(path);
}

void ScriptedFileDialogs::Cancel()
{
    FAnswers.append(std::nullopt);
}

std::optional<QString> ScriptedFileDialogs::Respond(const TFileDialogRequest &r)
{
    FRequests.append(r);
    if (FAnswers.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("unexpected file dialog \"%1\"").arg(r.Title)), __FILE__, __LINE__);
        return std::nullopt;
    }
    return FAnswers.takeFirst();
}

ScriptedPrintDialog::ScriptedPrintDialog()
{
    FPrevious = SetPrintDialogResponder([this](QPrinter *) {
        ++FShown;
        if (FAnswers.isEmpty()) {
            QTest::qFail("unexpected print dialog", __FILE__, __LINE__);
            return false;
        }
        return FAnswers.takeFirst();
    });
}

ScriptedPrintDialog::~ScriptedPrintDialog()
{
    SetPrintDialogResponder(FPrevious);
}

void ScriptedPrintDialog::Expect(bool confirm)
{
    FAnswers.append(confirm);
}
