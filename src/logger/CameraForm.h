#pragma once

#include <QDialog>

class TVideoCap;

// "Camera Output": the window the logger shows the live camera picture in. Its one
// capture control VideoCap1 fills it.
class TfrmCamera : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCamera(QWidget *owner = nullptr);

    TVideoCap *VideoCap1() const { return FVideoCap1; }

    // The window keeps a fixed size (a dialog border); the logger sets it to the image size.
    void SetClientWidth(int width);
    void SetClientHeight(int height);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TVideoCap *FVideoCap1 = nullptr;
};
