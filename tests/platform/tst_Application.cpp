#include "platform/Application.h"

#include "platform/Exception.h"
#include "platform/Guard.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

class tst_Application : public QObject {
    Q_OBJECT
private slots:
    void realMessageBoxesInstalled();
    void escapedErrorIsReported_data();
    void escapedErrorIsReported();
    void escapedFromClickIsReported_data();
    void escapedFromClickIsReported();
    void fontSubstitution_data();
    void fontSubstitution();
    void makeFont();
};

void tst_Application::realMessageBoxesInstalled()
{
    QString shown, title;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown = box->text();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    ShowMessage(QStringLiteral("Hello"));
    QCOMPARE(shown, QStringLiteral("Hello"));
    QCOMPARE(title, QStringLiteral("Brenmoor Varlune"));
    QCOMPARE(ApplicationTitle(), QStringLiteral("Brenmoor Varlune"));
}

void tst_Application::escapedErrorIsReported_data()
{
    QTest::addColumn<bool>("own");
    QTest::newRow("Exception") << true;
    QTest::newRow("std::exception") << false;
}

void tst_Application::escapedErrorIsReported()
{
    QFETCH(bool, own);
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Invalid channel number 7 in line 3"));
    bool after = false;
    QTimer::singleShot(0, this, [own] {
        if (own)
            throw EConvertError(QStringLiteral("Invalid channel number 7 in line 3"));
        throw std::runtime_error("Invalid channel number 7 in line 3");
    });
    QTimer::singleShot(20, this, [&after] { after = true; });
    QTRY_VERIFY(after);
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes()[0].Kind, TMsgDlgType::Error);
    QCOMPARE(boxes.Boxes()[0].Buttons, int(mbOK));
    QVERIFY(boxes.Done());
}

void tst_Application::escapedFromClickIsReported_data()
{
    QTest::addColumn<bool>("guarded");
    QTest::newRow("guarded handler") << true;
    QTest::newRow("last resort") << false;
}

// A click handler's exception is reported once and ends that click only. Our handlers
// run through the guard; the application's notify catches what another one lets escape.
void tst_Application::escapedFromClickIsReported()
{
    QFETCH(bool, guarded);
#if defined(__SANITIZE_ADDRESS__)
    // Qt is built without unwinding cleanup: the copy of the mouse event that
    // QApplication::notify holds is leaked when an exception passes it.
    if (!guarded)
        QSKIP("an exception through Qt's frames leaks Qt's own event copy");
#endif
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Unable to open"));
    QPushButton button(QStringLiteral("Load"));
    int clicks = 0;
    auto handler = [&clicks] {
        if (++clicks == 1)
            throw Exception(QStringLiteral("Unable to open"));
    };
    if (guarded)
        connect(&button, &QPushButton::clicked, this, Guarded(handler));
    else
        connect(&button, &QPushButton::clicked, this, handler);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes()[0].Kind, TMsgDlgType::Error);
    // The button still works: the failed click left no state behind.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(boxes.Boxes().size(), 1);
    QVERIFY(!button.isDown());
}

void tst_Application::fontSubstitution_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    QTest::newRow("MS Sans Serif") << "MS Sans Serif"
                                   << "Liberation Sans";
    QTest::newRow("System") << "System"
                            << "Liberation Sans";
    QTest::newRow("Arial") << "Arial"
                           << "Liberation Sans";
    QTest::newRow("Courier New") << "Courier New"
                                 << "Liberation Mono";
}

void tst_Application::fontSubstitution()
{
    QFETCH(QString, family);
    QFETCH(QString, expected);
    QCOMPARE(QFont::substitute(family).toLower(), expected.toLower());
    // The font really used, when the Liberation fonts are installed as the project requires.
    QCOMPARE(QFontInfo(MakeFont(family, -11)).family(), expected);
}

void tst_Application::makeFont()
{
    const QFont f = MakeFont(QStringLiteral("Arial"), -11, true);
    QCOMPARE(f.pixelSize(), 11);
    QVERIFY(f.bold());
    QCOMPARE(QFontInfo(f).pixelSize(), 11);
    QCOMPARE(MakeFont(QStringLiteral("Arial"), 14).pixelSize(), 14);
    QCOMPARE(QApplication::font().pixelSize(), 11);
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Liberation Sans"));
    QVERIFY(!MakeFont(QStringLiteral("Arial"), -8).bold());
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    tst_Application t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_Application.moc"
