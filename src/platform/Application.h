#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

// The windowed program's application object. An exception that escapes an event
// handler ends that handler only: it is shown in an error box and the program goes on.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// The title shown in message boxes; "Brenmoor Varlune" unless set otherwise.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// Maps the fonts that the window layouts name onto fonts this platform has.
void InstallFontSubstitutions();

// A font as the window layouts give it: a negative height is the character height in
// pixels, a positive one the cell height (taken as the pixel size here).
QFont MakeFont(const QString &family, int height, bool bold = false);
