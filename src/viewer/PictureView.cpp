#include "PictureView.h"

#include "platform/Guard.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace {
namespace Layout {
constexpr int Width = 680, Height = 560; // a 640 x 480 camera picture and its name
}
} // namespace

TPictureView::TPictureView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPicture"));
    setWindowTitle(QStringLiteral("Picture"));
    setModal(false);
    resize(Layout::Width, Layout::Height);
    auto *layout = new QVBoxLayout(this);
    FPicture = new QLabel(this);
    FPicture->setObjectName(QStringLiteral("labPicture"));
    FPicture->setAlignment(Qt::AlignCenter);
    FPicture->setMinimumSize(64, 48);
    FPicture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    FName = new QLabel(this);
    FName->setObjectName(QStringLiteral("labPictureName"));
    FName->setTextFormat(Qt::PlainText);
    FName->setToolTip(QStringLiteral("Left and Right step through the set, Home and End go to its ends"));
    layout->addWidget(FPicture, 1);
    layout->addWidget(FName);
}

void TPictureView::ShowSet(const QStringList &files, int index, const QString &title)
{
    FFiles = files;
    FTitle = title;
    FIndex = -1;
    ShowIndex(index);
}

void TPictureView::Step(int delta)
{
    ShowIndex(FIndex + delta);
}

void TPictureView::ShowIndex(int index)
{
    const int clamped = FFiles.isEmpty() ? -1 : qBound(0, index, int(FFiles.size()) - 1);
    if (clamped == FIndex && !FImage.isNull())
        return;
    FIndex = clamped;
    FImage = QImage();
    if (FIndex >= 0) {
        QImageReader reader(FFiles[FIndex]);
        reader.setAutoTransform(true);
        FImage = reader.read();
    }
    setWindowTitle(FTitle.isEmpty() ? QStringLiteral("Picture") : QStringLiteral("Picture - ") + FTitle);
    if (FIndex < 0)
        FName->setText(QStringLiteral("No pictures"));
    else
        FName->setText(QStringLiteral("%1 of %2: %3%4")
                           .arg(FIndex + 1)
                           .arg(FFiles.size())
                           .arg(QFileInfo(FFiles[FIndex]).fileName(),
                                FImage.isNull() ? QStringLiteral(" (not a picture that can be read)") : QString()));
    ShowImage();
}

void TPictureView::ShowImage()
{
    if (FImage.isNull()) {
        FPicture->clear();
        return;
    }
    const QSize box = FPicture->size();
    FPicture->setPixmap(QPixmap::fromImage(FImage.size().boundedTo(box) == FImage.size()
                                               ? FImage
                                               : FImage.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TPictureView::keyPressEvent(QKeyEvent *event)
{
    bool handled = false;
    Guard([&] { handled = StepKey(event->key()); });
    if (handled)
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

bool TPictureView::StepKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        Guard([this] { Step(-1); });
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        Guard([this] { Step(1); });
        break;
    case Qt::Key_Home:
        Guard([this] { ShowIndex(0); });
        break;
    case Qt::Key_End:
        Guard([this] { ShowIndex(int(FFiles.size()) - 1); });
        break;
    default:
        return false;
    }
    return true;
}

void TPictureView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Guard([this] { ShowImage(); });
}
