#pragma once

#include <QMainWindow>

class QAction;
class QStatusBar;
class TPrinter;

// The main window: a frame for the event graphs with the program's menus.
class TfMain : public QMainWindow {
    Q_OBJECT
public:
    // The printer is the one set to landscape at start; the program-wide one by default.
    explicit TfMain(QWidget *parent = nullptr);
    TfMain(TPrinter &printer, QWidget *parent = nullptr);

    // A menu item of MainMenu1 by its name, or nullptr. Submenus are found by the
    // name of their item too.
    QAction *FindMenuItem(const QString &name) const;

    QStatusBar *StatusBar1() const;
    // The area below the menu bar, status bar included, in pixels.
    int ClientWidth() const;
    int ClientHeight() const;

    void menuFileExitClick();
    void MultiSave1Click();
    // True when the user confirms that the program ends.
    bool FormCloseQuery();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void CreateMenus();
    void ConnectMenus();
    void SetUpPrinter();

    TPrinter &FPrinter;
};
