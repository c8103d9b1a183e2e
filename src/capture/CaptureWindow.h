#pragma once

#include <QWidget>

class TCaptureDriver;

// The window a connected capture control shows its device's picture in: a child of the
// control, at image size or scaled to the control. Black while the preview is off.
class TCaptureWindow : public QWidget {
    Q_OBJECT
public:
    explicit TCaptureWindow(QWidget *parent);

    // The driver whose newest frame is painted.
    void SetSource(const TCaptureDriver *driver) { FSource = driver; }
    void SetLive(bool live);
    bool Live() const { return FLive; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const TCaptureDriver *FSource = nullptr;
    bool FLive = false;
};
