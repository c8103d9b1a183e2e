#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

// The windowed program's application object, with MS Sans Serif -11 as the default font.
// An exception that escapes an event handler ends that handler only: it is shown in an
// error box and the program goes on. This is the last resort: Qt's own frames that the
// exception passes are not cleaned up (Qt is built without it), so what they hold leaks.
class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// Ends the program: every event loop returns, and one that has not begun yet (a dialog
// shown before the main window, at the start) is not begun. main() asks first.
void RequestProgramEnd();
bool ProgramEndRequested();

// The title shown in message boxes; "Brenmoor Varlune" unless set otherwise.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// Maps the fonts that the window layouts name onto fonts this platform has.
void InstallFontSubstitutions();

// A font as the window layouts give it: a negative height is the character height in
// pixels, a positive one the cell height (taken as the pixel size here).
QFont MakeFont(const QString &family, int height, bool bold = false);

// A tool tip that shows text as it is: names from files, devices and the serial stream are
// never taken for rich text (a tool tip is, when it looks like markup).
QString PlainToolTip(const QString &text);
