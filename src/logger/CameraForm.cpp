#include "CameraForm.h"

#include "capture/Videocap.h"

#include <QResizeEvent>

namespace {
// At 96 dpi.
constexpr int kClientWidth = 259;
constexpr int kClientHeight = 228;
} // namespace

TfrmCamera::TfrmCamera(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmCamera"));
    setWindowTitle(QStringLiteral("Camera Output"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    FVideoCap1 = new TVideoCap(this);
    FVideoCap1->setObjectName(QStringLiteral("VideoCap1"));
    FVideoCap1->setGeometry(0, 0, kClientWidth, kClientHeight);
    FVideoCap1->SetDriverIndex(-1);
    FVideoCap1->SetDriverOpen(false);
    FVideoCap1->SetVideoOverlay(false);
    FVideoCap1->SetVideoPreview(false);
    FVideoCap1->SetPreviewScaleToWindow(false);
    FVideoCap1->SetPreviewRate(5);
    FVideoCap1->SetMicroSecPerFrame(33333);
    FVideoCap1->SetFrameRate(30);
    FVideoCap1->SetCaptureAudio(false);
    // QDialog centres a window with an owner on its owner when it is first shown.
}

// A hidden window gets its resize event only when shown: the control follows at once.
void TfrmCamera::SetClientWidth(int width)
{
    setFixedWidth(qMax(0, width));
    FVideoCap1->setGeometry(0, 0, this->width(), height());
}

void TfrmCamera::SetClientHeight(int height)
{
    setFixedHeight(qMax(0, height));
    FVideoCap1->setGeometry(0, 0, width(), this->height());
}

void TfrmCamera::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FVideoCap1->setGeometry(rect());
}
