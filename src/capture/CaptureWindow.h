#pragma once

#include <QWidget>

struct TCaptureFrame;

// The window a connected capture control shows its device's picture in: a child of the
// control, at image size or scaled to the control. Black while the preview is off.
class TCaptureWindow : public QWidget {
public:
    explicit TCaptureWindow(QWidget *parent);

    void SetFrame(const TCaptureFrame *frame) { FFrame = frame; }
    void SetLive(bool live);
    bool Live() const { return FLive; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const TCaptureFrame *FFrame = nullptr;
    bool FLive = false;
};
