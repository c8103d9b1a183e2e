#include "MessageBoxes.h"

#include "Application.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QMessageBox>

namespace {
QMessageBox::Icon IconFor(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::Warning:
        return QMessageBox::Warning;
    case TMsgDlgType::Error:
        return QMessageBox::Critical;
    case TMsgDlgType::Information:
        return QMessageBox::Information;
    case TMsgDlgType::Confirmation:
        return QMessageBox::Question;
    case TMsgDlgType::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsFor(int buttons)
{
    QMessageBox::StandardButtons b;
    if (buttons & mbYes)
        b |= QMessageBox::Yes;
    if (buttons & mbNo)
        b |= QMessageBox::No;
    if (buttons & mbOK)
        b |= QMessageBox::Ok;
    if (buttons & mbCancel)
        b |= QMessageBox::Cancel;
    // A box must be closable.
    if (!b)
        b = QMessageBox::Ok;
    return b;
}

// The result when the box was closed without a button (Escape, window close).
int ClosedResult(int buttons)
{
    if (buttons & mbCancel)
        return mrCancel;
    if (buttons & mbNo)
        return mrNo;
    if (buttons & mbOK)
        return mrOk;
    return mrCancel;
}
} // namespace

std::unique_ptr<QMessageBox> CreateMessageBox(const TMessageRequest &request, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(IconFor(request.Kind));
    box->setWindowTitle(ApplicationTitle());
    box->setTextFormat(Qt::PlainText);
    box->setText(request.Text);
    box->setStandardButtons(ButtonsFor(request.Buttons));
    if (!request.CheckBoxText.isEmpty())
        box->setCheckBox(new QCheckBox(request.CheckBoxText, box.get()));
    if (!request.ExtraButton.isEmpty())
        box->addButton(request.ExtraButton, QMessageBox::ActionRole)->setObjectName(QStringLiteral("btnExtra"));
    return box;
}

int ShowMessageBox(const TMessageRequest &request)
{
    std::unique_ptr<QMessageBox> box = CreateMessageBox(request, QApplication::activeWindow());
    box->exec();
    if (request.CheckBoxChecked && box->checkBox())
        *request.CheckBoxChecked = box->checkBox()->isChecked();
    if (box->clickedButton() && box->clickedButton()->objectName() == QLatin1String("btnExtra"))
        return mrExtra;
    switch (box->standardButton(box->clickedButton())) {
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Cancel:
        return mrCancel;
    default:
        return ClosedResult(request.Buttons);
    }
}

void InstallMessageBoxResponder()
{
    SetMessageResponder(ShowMessageBox);
}
