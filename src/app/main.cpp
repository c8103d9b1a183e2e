#include "viewer/Main.h"
#include "dialogs/Log.h"
#include "logger/MainLoggerForm.h"
#include "platform/Application.h"

#include <QFileInfo>
#include <QStringList>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    // An optional log file: graph 1's dialog opens with it loaded.
    const QStringList args = app.arguments();
    // Shown with its full path, as a file chosen in the dialog is.
    const QString file = args.size() > 1 ? QFileInfo(args.at(1)).absoluteFilePath() : QString();
    TfMain fMain;
    // The main window has no About command yet: the logger shows its own.
    SetLogWindowOpener([](QWidget *owner) { TfrmLogger::ShowLogger(owner, nullptr); });
    fMain.Start(file);
    fMain.show();
    return app.exec();
}
