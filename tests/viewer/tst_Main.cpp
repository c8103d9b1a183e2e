#include "viewer/Main.h"

#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/Printer.h"
#include "support/TestSupport.h"
#include "support/ViewerFixture.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {
// A printer that cannot be reached.
class UnreachablePrinter : public TPrinter {
public:
    explicit UnreachablePrinter(bool own) : FOwn(own) {}
    void SetOrientation(Orientation) override
    {
        ++Calls;
        if (FOwn)
            throw Exception(QStringLiteral("Printer refuses the page orientation"));
        throw std::runtime_error("no such device");
    }
    int Calls = 0;

private:
    bool FOwn;
};

// The menu or menu bar that holds an action.
QObject *Holder(QAction *action)
{
    QObject *p = action->parent();
    // A submenu's own item belongs to the submenu object, which sits in its parent menu.
    if (action->menu() && p == action->menu())
        p = p->parent();
    return p;
}
} // namespace

class tst_Main : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void window();
    void menus_data();
    void menus();
    void unknownMenuItem();
    void slotItemsBoundByName();
    void leftOpenModalIsClosed();
    void stubbornModalIsHidden();
    void printerSetToLandscape();
    void printerFailure_data();
    void printerFailure();
    void multiSave();
    void closeQuestion_data();
    void closeQuestion();

private:
    std::unique_ptr<ModalWatchdog> watchdog;
    std::unique_ptr<ScriptedResponder> boxes;
};

void tst_Main::initTestCase()
{
    InstallFontSubstitutions();
}

// Every test fails on a box it does not expect.
void tst_Main::init()
{
    watchdog = std::make_unique<ModalWatchdog>();
    boxes = std::make_unique<ScriptedResponder>();
}

void tst_Main::cleanup()
{
    const QStringList leftOpen = watchdog->Closed();
    watchdog.reset();
    QVERIFY2(leftOpen.isEmpty(), qPrintable(QStringLiteral("left open: ") + leftOpen.join(QStringLiteral(", "))));
    QVERIFY(boxes->Done());
    boxes.reset();
}

void tst_Main::window()
{
    TfMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("Brenmoor Varlune"));
    QCOMPARE(w.ClientWidth(), 632);
    QCOMPARE(w.ClientHeight(), 423);
    QCOMPARE(w.StatusBar1()->objectName(), QStringLiteral("StatusBar1"));
    QCOMPARE(w.StatusBar1()->height(), 19);
    QCOMPARE(w.StatusBar1()->geometry().bottom(), w.height() - 1);
    QVERIFY(w.StatusBar1()->currentMessage().isEmpty());
    QCOMPARE(w.menuBar()->objectName(), QStringLiteral("MainMenu1"));
    QCOMPARE(w.font().pixelSize(), 11);
    QCOMPARE(QFontInfo(w.font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(w.palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    const QRect avail = w.screen()->availableGeometry();
    QVERIFY(qAbs(w.geometry().center().x() - avail.center().x()) <= 1);
    QVERIFY(qAbs(w.geometry().center().y() - avail.center().y()) <= 1);
}

void tst_Main::menus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("holder"); // objectName of the menu bar or menu it sits in
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("submenu");
    QTest::newRow("menuFile") << "menuFile"
                              << "MainMenu1"
                              << "&File" << true << true;
    QTest::newRow("MultiPrint1") << "MultiPrint1"
                                 << "menuFile"
                                 << "Multi &Print" << true << false;
    QTest::newRow("N2") << "N2"
                        << "menuFile"
                        << "-" << true << false;
    QTest::newRow("MultiSave1") << "MultiSave1"
                                << "menuFile"
                                << "Multi &Save" << true << false;
    QTest::newRow("N3") << "N3"
                        << "menuFile"
                        << "-" << true << false;
    QTest::newRow("menuFileExit") << "menuFileExit"
                                  << "menuFile"
                                  << "e&Xit" << true << false;
    QTest::newRow("menuGraph") << "menuGraph"
                               << "MainMenu1"
                               << "&Graph" << true << true;
    QTest::newRow("menuGraphAdd") << "menuGraphAdd"
                                  << "menuGraph"
                                  << "&Add" << true << false;
    QTest::newRow("menuGraphChange") << "menuGraphChange"
                                     << "menuGraph"
                                     << "&Change" << true << true;
    QTest::newRow("menuGraphRemove") << "menuGraphRemove"
                                     << "menuGraph"
                                     << "&Remove" << true << true;
    QTest::newRow("menuGraphPrint") << "menuGraphPrint"
                                    << "menuGraph"
                                    << "&Print" << true << true;
    QTest::newRow("menuHelp") << "menuHelp"
                              << "MainMenu1"
                              << "&Help" << true << true;
    QTest::newRow("menuHelpAbout") << "menuHelpAbout"
                                   << "menuHelp"
                                   << "&About" << true << false;
    QTest::newRow("N1") << "N1"
                        << "menuHelp"
                        << "-" << true << false;
    const struct {
        const char *prefix, *holder;
    } perSlot[] = {{"menuGrChg", "menuGraphChange"},
                   {"menuGrRem", "menuGraphRemove"},
                   {"menuGrPrt", "menuGraphPrint"},
                   {"menuHelp", "menuHelp"}};
    for (const auto &s : perSlot)
        for (int n = 1; n <= 4; ++n) {
            const QString name = QString::fromLatin1(s.prefix) + QString::number(n);
            QTest::newRow(qPrintable(name))
                << name << QString::fromLatin1(s.holder) << QStringLiteral("Graph &%1").arg(n) << false << false;
        }
}

void tst_Main::menus()
{
    QFETCH(QString, name);
    QFETCH(QString, holder);
    QFETCH(QString, caption);
    QFETCH(bool, enabled);
    QFETCH(bool, submenu);
    TfMain w;
    QAction *item = w.FindMenuItem(name);
    QVERIFY(item);
    QCOMPARE(w.findChild<QAction *>(name), item);
    QCOMPARE(item->objectName(), name);
    QCOMPARE(item->isEnabled(), enabled);
    QCOMPARE(item->menu() != nullptr, submenu);
    if (caption == QLatin1String("-")) {
        QVERIFY(item->isSeparator());
    } else {
        QVERIFY(!item->isSeparator());
        QCOMPARE(item->text(), caption);
    }
    if (submenu) {
        QCOMPARE(item->menu()->objectName(), name);
        QCOMPARE(item->menu()->font().pixelSize(), 11);
    }
    QObject *h = Holder(item);
    QVERIFY(h);
    QCOMPARE(h->objectName(), holder);
    // It is shown where it belongs, in the table's order within its menu.
    auto *widget = qobject_cast<QWidget *>(h);
    QVERIFY(widget);
    QVERIFY(widget->actions().contains(item));
}

void tst_Main::unknownMenuItem()
{
    TfMain w;
    QVERIFY(!w.FindMenuItem(QStringLiteral("menuGrChg5")));
    QVERIFY(!w.FindMenuItem(QStringLiteral("menuGrChg")));
    // Only the menu is searched, not the window's other children.
    QVERIFY(!w.FindMenuItem(QStringLiteral("StatusBar1")));
}

void tst_Main::slotItemsBoundByName()
{
    TfMain w;
    for (int n = 1; n <= 4; ++n) {
        const QString slot = QString::number(n);
        QCOMPARE(w.ChangeItem(n), w.FindMenuItem(QStringLiteral("menuGrChg") + slot));
        QCOMPARE(w.RemoveItem(n), w.FindMenuItem(QStringLiteral("menuGrRem") + slot));
        QCOMPARE(w.PrintItem(n), w.FindMenuItem(QStringLiteral("menuGrPrt") + slot));
        QCOMPARE(w.HelpItem(n), w.FindMenuItem(QStringLiteral("menuHelp") + slot));
        QVERIFY(w.ChangeItem(n) && w.RemoveItem(n) && w.PrintItem(n) && w.HelpItem(n));
    }
    // An item the window needs and does not have is an error, not a silent skip.
    try {
        w.MenuItem(QStringLiteral("menuGrChg5"));
        QFAIL("no error for a missing item");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), QStringLiteral("Menu item menuGrChg5 not found"));
    }
    QCOMPARE(w.MenuItem(QStringLiteral("menuGraphAdd")), w.FindMenuItem(QStringLiteral("menuGraphAdd")));
}

// The fixture of the window tests: a modal window that nothing drives is closed and named.
void tst_Main::leftOpenModalIsClosed()
{
    ModalWatchdog dog(50);
    QDialog stray;
    stray.setWindowTitle(QStringLiteral("Stray"));
    QCOMPARE(stray.exec(), int(QDialog::Rejected));
    QCOMPARE(dog.Closed(), QStringList{QStringLiteral("Stray")});
}

// One that refuses to be rejected or closed is hidden, which ends its exec.
void tst_Main::stubbornModalIsHidden()
{
    class Stubborn : public QDialog {
    public:
        void reject() override {}
        void closeEvent(QCloseEvent *e) override { e->ignore(); }
    };
    ModalWatchdog dog(50);
    Stubborn stray;
    stray.setWindowTitle(QStringLiteral("Stubborn"));
    QElapsedTimer took;
    took.start();
    stray.exec();
    QVERIFY(took.elapsed() < 50 + 2 * ModalWatchdog::StepMs);
    QVERIFY(!stray.isVisible());
    QCOMPARE(dog.Closed(), QStringList{QStringLiteral("Stubborn")});
}

void tst_Main::printerSetToLandscape()
{
    TPrinter printer;
    printer.SetOrientation(TPrinter::Orientation::Portrait);
    TfMain w(printer);
    QCOMPARE(printer.GetOrientation(), TPrinter::Orientation::Landscape);
    QVERIFY(printer.PageWidth() > printer.PageHeight());
}

void tst_Main::printerFailure_data()
{
    QTest::addColumn<bool>("own");
    QTest::newRow("Exception") << true;
    QTest::newRow("std::exception") << false;
}

void tst_Main::printerFailure()
{
    QFETCH(bool, own);
    UnreachablePrinter printer(own);
    boxes->Expect(QStringLiteral("Unable to communicate with printer"));
    TfMain w(printer);
    QCOMPARE(printer.Calls, 1);
    QVERIFY(boxes->Done());
    QCOMPARE(boxes->Boxes().size(), 1);
    QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Warning);
    QCOMPARE(boxes->Boxes()[0].Buttons, int(mbOK));
    // The window is built completely all the same.
    QVERIFY(w.FindMenuItem(QStringLiteral("menuHelp4")));
}

void tst_Main::multiSave()
{
    TfMain w;
    w.show();
    boxes->Expect(QStringLiteral("Sorry. This feature has not yet been implemented"));
    w.FindMenuItem(QStringLiteral("MultiSave1"))->trigger();
    QCOMPARE(boxes->Boxes().size(), 1);
    QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Information);
    QCOMPARE(boxes->Boxes()[0].Buttons, int(mbOK));
    QVERIFY(w.isVisible());
}

void tst_Main::closeQuestion_data()
{
    QTest::addColumn<bool>("viaExit");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    QTest::newRow("exit, yes") << true << int(mrYes) << true;
    QTest::newRow("exit, no") << true << int(mrNo) << false;
    QTest::newRow("window close, yes") << false << int(mrYes) << true;
    QTest::newRow("window close, no") << false << int(mrNo) << false;
}

void tst_Main::closeQuestion()
{
    QFETCH(bool, viaExit);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    TfMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    boxes->Expect(QStringLiteral("Exiting Graphics Program. Are You Sure?"), answer);
    if (viaExit)
        w.FindMenuItem(QStringLiteral("menuFileExit"))->trigger();
    else
        QCOMPARE(w.close(), closed);
    QCOMPARE(boxes->Boxes().size(), 1);
    QCOMPARE(boxes->Boxes()[0].Kind, TMsgDlgType::Confirmation);
    QCOMPARE(boxes->Boxes()[0].Buttons, int(mbYes | mbNo));
    QCOMPARE(w.isVisible(), !closed);
}

QTEST_MAIN(tst_Main)
#include "tst_Main.moc"
