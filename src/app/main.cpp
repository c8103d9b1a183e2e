#include "viewer/Main.h"
#include "dialogs/Log.h"
#include "logger/MainLoggerForm.h"
#include "platform/Application.h"
#include "platform/VersionInfo.h"
#include "resources/ProgramIcon.h"

#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Answered before any window system is needed.
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        const QByteArray text = ProgramVersionText().toUtf8() + '\n';
        const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
        return written && std::fflush(stdout) == 0 ? 0 : 1;
    }
    TApplication app(argc, argv);
    app.setWindowIcon(ProgramIcon());
    // An optional log file: graph 1's dialog opens with it loaded.
    const QStringList args = app.arguments();
    // Shown with its full path, as a file chosen in the dialog is.
    const QString file = args.size() > 1 ? QFileInfo(args.at(1)).absoluteFilePath() : QString();
    TfMain fMain;
    // The Log button's logger, whose About is the main window's About command.
    SetLogWindowOpener([&fMain](QWidget *owner) {
        TfrmLogger::ShowLogger(owner, [&fMain](QObject *) { fMain.menuHelpAboutClick(); });
    });
    fMain.Start(file);
    // File, Exit of a logger opened from graph 1's first dialog ends the program here.
    if (ProgramEndRequested())
        return 0;
    fMain.show();
    return app.exec();
}
