#pragma once

#include "CaptureFrame.h"

#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

// The small layer between the capture control and a camera. A driver is one device
// (or the synthetic test pattern); it streams while open and keeps the newest frame.
// Everything runs on the window thread: frames arrive through the event loop.

// Seconds per frame as a fraction; 0/0 when the device does not say.
struct TFrameInterval {
    quint32 Numerator = 0;
    quint32 Denominator = 0;
    bool IsSet() const { return Numerator > 0 && Denominator > 0; }
    bool operator==(const TFrameInterval &) const = default;
};

struct TFrameSizeOption {
    int Width = 0;
    int Height = 0;
    QList<TFrameInterval> Intervals; // empty when the device lists none
};

struct TPixelFormatOption {
    quint32 Code = 0; // a fourcc
    QString Name;
    QList<TFrameSizeOption> Sizes;
};

// What the format dialog hands back, and what a driver streams.
struct TFormatChoice {
    quint32 Code = 0;
    int Width = 0;
    int Height = 0;
    TFrameInterval Interval;
    bool operator==(const TFormatChoice &) const = default;
};

// What the driver can do, asked once per selected driver.
struct TCaptureCaps {
    int DeviceIndex = 0;
    bool HasOverlay = false;
    bool HasDlgVideoSource = false;
    bool HasDlgVideoFormat = false;
    bool HasDlgVideoDisplay = false;
};

class TCaptureDriver {
public:
    virtual ~TCaptureDriver() = default;

    // Opens the device and starts streaming; false with the reason in why.
    virtual bool Open(QString &why) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // The frame rate the preview asks for; a device that sets its own rate may ignore it.
    virtual void SetFrameRate(int framesPerSecond) = 0;
    // Size of the frames of the stream as set up; empty while closed.
    virtual QSize FrameSize() const = 0;
    // The newest frame of the current stream; null until the first one arrived. A driver
    // may convert it only here, so frames nobody looks at cost no conversion.
    virtual const TCaptureFrame &NewestFrame() const = 0;
    // Frames delivered since Open.
    virtual quint64 FrameCount() const = 0;

    // False when the device refuses to say (the caller keeps no copy then).
    virtual bool Capabilities(TCaptureCaps &caps) = 0;
    // Pixel formats, sizes and rates the format dialog offers; needs the driver open.
    virtual QList<TPixelFormatOption> Formats() = 0;
    virtual TFormatChoice CurrentFormat() const = 0;
    // Applied at once when open, else at the next Open; false with the reason when refused.
    virtual bool ApplyFormat(const TFormatChoice &choice, QString &why) = 0;

    // A frame arrived (NewestFrame holds it).
    std::function<void()> OnFrame;
    // The stream ended by itself (device unplugged, read error); the driver is closed
    // already when this is called.
    std::function<void(const QString &why)> OnFailure;
};

struct TDriverDescription {
    QString Name;
    QString Version;
};

// The capture drivers in index order: the V4L2 cameras among /dev/video0 to /dev/video9,
// then the test pattern when VARLUNE_TEST_CAMERA is set.
QList<TDriverDescription> CaptureDrivers();
// Description of driver index; false when there is none.
bool CaptureDriverDescription(int index, TDriverDescription &description);
// A driver object for index (not open yet), or null when there is none.
std::unique_ptr<TCaptureDriver> CreateCaptureDriver(int index);
