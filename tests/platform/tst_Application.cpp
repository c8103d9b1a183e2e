#include "platform/Application.h"

#include "support/TestSupport.h"
#include "platform/Exception.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <stdexcept>

class tst_Application : public QObject {
    Q_OBJECT
private slots:
    void realMessageBoxesInstalled();
    void escapedErrorIsReported_data();
    void escapedErrorIsReported();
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

void tst_Application::fontSubstitution_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");
    QTest::newRow("MS Sans Serif") << "MS Sans Serif" << "Liberation Sans";
    QTest::newRow("System") << "System" << "Liberation Sans";
    QTest::newRow("Arial") << "Arial" << "Liberation Sans";
    QTest::newRow("Courier New") << "Courier New" << "Liberation Mono";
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
    QVERIFY(!MakeFont(QStringLiteral("Arial"), -8).bold());
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    tst_Application t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_Application.moc"
