#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QUrl;

// The user guide of the Help menu: the installed copy, else the one the build tree made.
class TUserGuide {
public:
    // Where the guide is looked for, in order, for a program in appDir: the installed
    // share/doc/varlune beside the program's bin folder, then the build tree's docs folder.
    static QStringList Candidates(const QString &appDir);
    // The first candidate that exists, or empty.
    static QString Find(const QString &appDir);

    // Hands a URL to the desktop (a browser); tests put their own in its place.
    using TOpener = std::function<bool(const QUrl &)>;
    static TOpener SetOpener(TOpener opener); // returns the previous one

    // Opens the guide of the running program in the desktop's browser. Where there is
    // none, the program's own guide window ("frmUserGuide") shows it; a warning box says
    // where it looked when there is no guide at all.
    static bool Open(const QString &appDir);
    static bool Open();
};
