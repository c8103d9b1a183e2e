#include "UserGuide.h"

#include "platform/Messages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace {
TUserGuide::TOpener &CurrentOpener()
{
    static TUserGuide::TOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}
} // namespace

QStringList TUserGuide::Candidates(const QString &appDir)
{
    const QDir dir(appDir);
    return {QDir::cleanPath(dir.filePath(QStringLiteral("../share/doc/varlune/user-guide.html"))),
            QDir::cleanPath(dir.filePath(QStringLiteral("../../docs/user-guide.html")))};
}

QString TUserGuide::Find(const QString &appDir)
{
    for (const QString &path : Candidates(appDir))
        if (QFileInfo(path).isFile())
            return path;
    return QString();
}

TUserGuide::TOpener TUserGuide::SetOpener(TOpener opener)
{
    TOpener previous = std::move(CurrentOpener());
    CurrentOpener() = std::move(opener);
    return previous;
}

bool TUserGuide::Open()
{
    return Open(QCoreApplication::applicationDirPath());
}

bool TUserGuide::Open(const QString &appDir)
{
    const QString path = Find(appDir);
    if (path.isEmpty()) {
        MessageDlg(QStringLiteral("The user guide was not found. It is looked for in:\n")
                       + Candidates(appDir).join(QLatin1Char('\n')),
                   TMsgDlgType::Warning, mbOK);
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (CurrentOpener() && CurrentOpener()(url))
        return true;
    // A station laptop may have no browser: the guide is plain HTML with pictures, which a
    // text browser shows well enough. One window, raised again when asked for again.
    static QPointer<QTextBrowser> window;
    if (!window) {
        window = new QTextBrowser;
        window->setObjectName(QStringLiteral("frmUserGuide"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Brenmoor Varlune user guide"));
        window->setOpenExternalLinks(true);
        window->resize(760, 640);
    }
    window->setSource(url);
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}
