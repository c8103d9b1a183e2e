#include "viewer/Main.h"
#include "catalog/Catalog.h"
#include "dialogs/Log.h"
#include "logger/MainLoggerForm.h"
#include "platform/Application.h"
#include "platform/FileName.h"
#include "platform/KeptTick.h"
#include "platform/Messages.h"
#include "platform/VersionInfo.h"
#include "resources/ProgramIcon.h"
#include "reviewwindows/OpenCatalogDialog.h"
#include "reviewwindows/SeasonWindow.h"

#include <QFileInfo>
#include <QComboBox>
#include <QPointer>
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
    // From argv (the application has taken its own options out of it): a name is bytes,
    // which arguments() would turn into U+FFFD where they are not UTF-8. Shown with its
    // full path, as a file chosen in the dialog is.
    const QString file = argc > 1
                             ? QFileInfo(FileNameFromBytes(argv[1], qsizetype(std::strlen(argv[1])))).absoluteFilePath()
                             : QString();
    TfMain fMain;
    // The Log button's logger, whose About is the main window's About command.
    SetLogWindowOpener([&fMain](QWidget *owner) {
        TfrmLogger::ShowLogger(owner, [&fMain](QObject *) { fMain.menuHelpAboutClick(); });
    });
    // The catalog that verdicts given here update: the one a Season window opened, else the
    // one VARLUNE_CATALOG names.
    QString catalog = qEnvironmentVariable("VARLUNE_CATALOG");
    QPointer<TfSeason> season;
    fMain.OnOpenCatalog = [&] {
        TfOpenCatalog dialog(&fMain);
        // Offered as it may be shown: VARLUNE_CATALOG may hold a password.
        TCatalogTarget target;
        QString unused;
        if (!catalog.isEmpty() && TCatalogTarget::Parse(catalog, target, unused))
            dialog.cmbbxCatalog()->setCurrentText(target.Display());
        if (!season) {
            season = new TfSeason(&fMain);
            KeepTick(season->chkbxVerified(), QStringLiteral("Workspace/SeasonVerified"));
            season->OnOpenEvent = [&fMain](const TCatalog::TEventRow &r) {
                fMain.OpenLogAt(r.Log, int(r.Record - 1), r.Line);
            };
        }
        if (!season->OpenChosen(dialog))
            return;
        // Shown without a password; the open catalog itself takes the verdicts.
        catalog = season->Catalog()->Target().Display();
        season->show();
        season->raise();
        season->activateWindow();
    };
    fMain.CatalogShown = [&] { return season && season->isVisible() && season->Catalog(); };
    fMain.OnVerdictSaved = [&](const QString &log, qint64 record, qint64 line) {
        if (catalog.isEmpty())
            return;
        TCatalog own;
        TCatalog *c = season && season->Catalog() ? season->Catalog() : &own;
        QString error;
        if ((c == &own && !own.Open(catalog, error)) || !c->SyncRecord(log, record, line, error)) {
            MessageDlg(QStringLiteral("The verdict is saved in %1, but the catalog %2 was not updated: %3")
                           .arg(TReviewFile::PathFor(log), c->Target().Display(), error),
                       TMsgDlgType::Warning, mbOK);
            return;
        }
        if (season && season->isVisible())
            season->RefreshVerdict(log, record);
    };
    fMain.Start(file);
    fMain.RestoreWorkspace();
    // File, Exit of a logger opened from graph 1's first dialog ends the program here.
    if (ProgramEndRequested())
        return 0;
    fMain.show();
    return app.exec();
}
