#include "platform/MessageBoxes.h"

#include "platform/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(QMessageBox::Icon)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(TMsgDlgType)

namespace {
// Waits for the next modal message box and closes it with the given button, or with
// Escape when the button is NoButton. Records the box's text.
void CloseNextBox(QMessageBox::StandardButton button, QString *text)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        if (button == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(button)->click();
    });
    timer->start(10);
}
} // namespace

class tst_MessageBoxes : public QObject {
    Q_OBJECT
private slots:
    void boxFromRequest_data();
    void boxFromRequest();
    void textIsPlain();
    void answer_data();
    void answer();
    void responderShowsRealBoxes();
};

void tst_MessageBoxes::boxFromRequest_data()
{
    QTest::addColumn<TMsgDlgType>("kind");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QMessageBox::StandardButtons>("standard");
    QTest::newRow("warning ok") << TMsgDlgType::Warning << int(mbOK) << QMessageBox::Warning
                                << QMessageBox::StandardButtons(QMessageBox::Ok);
    QTest::newRow("error ok") << TMsgDlgType::Error << int(mbOK) << QMessageBox::Critical
                              << QMessageBox::StandardButtons(QMessageBox::Ok);
    QTest::newRow("information ok") << TMsgDlgType::Information << int(mbOK) << QMessageBox::Information
                                    << QMessageBox::StandardButtons(QMessageBox::Ok);
    QTest::newRow("confirmation yes no") << TMsgDlgType::Confirmation << int(mbYes | mbNo) << QMessageBox::Question
                                         << (QMessageBox::Yes | QMessageBox::No);
    QTest::newRow("plain ok cancel") << TMsgDlgType::Plain << int(mbOK | mbCancel) << QMessageBox::NoIcon
                                     << (QMessageBox::Ok | QMessageBox::Cancel);
    QTest::newRow("all four") << TMsgDlgType::Warning << int(mbYes | mbNo | mbOK | mbCancel) << QMessageBox::Warning
                              << (QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    QTest::newRow("no buttons still closable")
        << TMsgDlgType::Plain << 0 << QMessageBox::NoIcon << QMessageBox::StandardButtons(QMessageBox::Ok);
}

void tst_MessageBoxes::boxFromRequest()
{
    QFETCH(TMsgDlgType, kind);
    QFETCH(int, buttons);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QMessageBox::StandardButtons, standard);
    SetApplicationTitle(QStringLiteral("Brenmoor Varlune"));
    auto box = CreateMessageBox({kind, QStringLiteral("Some text"), buttons});
    QCOMPARE(box->icon(), icon);
    QCOMPARE(box->standardButtons(), standard);
    QCOMPARE(box->windowTitle(), QStringLiteral("Brenmoor Varlune"));
    QCOMPARE(box->text(), QStringLiteral("Some text"));
}

void tst_MessageBoxes::textIsPlain()
{
    // Texts can carry characters from a log file; markup there must show as typed.
    auto box = CreateMessageBox({TMsgDlgType::Plain, QStringLiteral("<b>Invalid</b> & <i>line</i>"), mbOK});
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->text(), QStringLiteral("<b>Invalid</b> & <i>line</i>"));
}

void tst_MessageBoxes::answer_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QMessageBox::StandardButton>("press");
    QTest::addColumn<int>("result");
    QTest::newRow("yes") << int(mbYes | mbNo) << QMessageBox::Yes << int(mrYes);
    QTest::newRow("no") << int(mbYes | mbNo) << QMessageBox::No << int(mrNo);
    QTest::newRow("ok") << int(mbOK) << QMessageBox::Ok << int(mrOk);
    QTest::newRow("cancel") << int(mbOK | mbCancel) << QMessageBox::Cancel << int(mrCancel);
    QTest::newRow("escape with cancel") << int(mbOK | mbCancel) << QMessageBox::NoButton << int(mrCancel);
    QTest::newRow("escape with yes no") << int(mbYes | mbNo) << QMessageBox::NoButton << int(mrNo);
    QTest::newRow("escape with ok") << int(mbOK) << QMessageBox::NoButton << int(mrOk);
}

void tst_MessageBoxes::answer()
{
    QFETCH(int, buttons);
    QFETCH(QMessageBox::StandardButton, press);
    QFETCH(int, result);
    QString shown;
    CloseNextBox(press, &shown);
    QCOMPARE(ShowMessageBox({TMsgDlgType::Confirmation, QStringLiteral("Are You Sure?"), buttons}), result);
    QCOMPARE(shown, QStringLiteral("Are You Sure?"));
}

void tst_MessageBoxes::responderShowsRealBoxes()
{
    InstallMessageBoxResponder();
    QString shown;
    CloseNextBox(QMessageBox::Yes, &shown);
    QCOMPARE(MessageDlg(QStringLiteral("Overwrite?"), TMsgDlgType::Warning, mbYes | mbNo), int(mrYes));
    QCOMPARE(shown, QStringLiteral("Overwrite?"));
    SetMessageResponder(nullptr);
}

QTEST_MAIN(tst_MessageBoxes)
#include "tst_MessageBoxes.moc"
