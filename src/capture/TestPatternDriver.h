#pragma once

#include "CaptureDriver.h"

#include <QTime>

class QTimer;

// Listed after the cameras whenever VARLUNE_TEST_CAMERA is set (any value).
bool TestPatternListed();
QString TestPatternDescription(); // "Varlune test pattern"
QString TestPatternVersion();

// A synthetic camera for tests and demonstrations: colour bars that move a few pixels a
// frame, a square that travels across them, and the frame number and time of day in a
// band at the bottom, so any two frames differ. Frames come from a window timer at the
// frame rate; 320 x 240 unless the format dialog chose 640 x 480.
class TTestPatternDriver : public TCaptureDriver {
public:
    TTestPatternDriver();
    ~TTestPatternDriver() override;

    bool Open(QString &why) override;
    void Close() override;
    bool IsOpen() const override { return FOpen; }
    void SetFrameRate(int framesPerSecond) override;
    QSize FrameSize() const override;
    const TCaptureFrame &NewestFrame() const override { return FFrame; }
    quint64 FrameCount() const override { return FFrame.Number; }
    bool Capabilities(TCaptureCaps &caps) override;
    QList<TPixelFormatOption> Formats() override;
    TFormatChoice CurrentFormat() const override { return FChoice; }
    bool ApplyFormat(const TFormatChoice &choice, QString &why) override;

    // Makes the next frame now, as a timer tick would (benchmarks and tests).
    void Tick();
    // Ends the stream as an unplugged camera does: closed, then OnFailure.
    void Unplug();

    // Draws frame number n at the given time into frame (sized beforehand).
    static void Draw(TCaptureFrame &frame, quint64 n, const QTime &time);

private:
    bool FOpen = false;
    int FRate = 30;
    TFormatChoice FChoice;
    TCaptureFrame FFrame;
    QTimer *FTimer = nullptr;
};
