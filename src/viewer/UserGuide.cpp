#include "UserGuide.h"

#include "platform/Messages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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
    if (!CurrentOpener() || !CurrentOpener()(url)) {
        MessageDlg(QStringLiteral("No program to show %1 was found. Open it in a web browser.").arg(path),
                   TMsgDlgType::Warning, mbOK);
        return false;
    }
    return true;
}
