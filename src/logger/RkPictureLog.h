#pragma once

#include "platform/DateTime.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>

class TCaptureSession;

// One pending event of the picture log: when it was marked (0 for a free slot) and the
// timer ticks counted since.
struct TPictureEvent {
    TDateTime Time = 0;
    int Ticks = 0;
};

// Keeps camera pictures of the moments around counter events. Every tick writes the
// camera's newest frame into a ring of PictureCount bitmap files ("Image01.bmp" ...) in
// BufferDirectory; an event marked on the picture channel is stored, once half a ring of
// newer pictures was taken, as a copy of the whole ring (oldest first) in a folder of
// PictureDirectory named after the event's time. No failure is reported: a missing
// picture or a folder that cannot be made only leaves files out.
class TRkPictureLog : public QObject {
public:
    static constexpr int SlotCount = 10;

    explicit TRkPictureLog(QObject *owner = nullptr);

    // The camera: the capture session of the camera window's control, or the headless
    // logger's own. A session that loses its camera empties the ring (see CameraLost).
    TCaptureSession *VideoCap() const { return FVideoCap; }
    void SetVideoCap(TCaptureSession *videoCap);
    QString BufferDirectory() const { return FBufferDirectory; }
    void SetBufferDirectory(const QString &dir); // a trailing "/" is added when missing
    QString PictureDirectory() const { return FPictureDirectory; }
    void SetPictureDirectory(const QString &dir); // likewise
    int PictureCount() const { return FPictureCount; }
    void SetPictureCount(int count) { FPictureCount = count; }
    QString DateFormat() const { return FDateFormat; }
    void SetDateFormat(const QString &format) { FDateFormat = format; }
    bool Enabled() const { return FEnabled; }
    // When the last picture was saved (UTC); invalid before one.
    QDateTime LastPictureTime() const { return FLastPicture; }
    void SetEnabled(bool enabled) { FEnabled = enabled; }

    // Once per timer tick while logging.
    void TakePicture();
    // For each start record on the picture channel.
    void MarkEvent();
    // One tick for the pending event in slot (1 to 10); stores it when it is due.
    void AdvanceEvent(int slot);
    // Copies the ring into the event's folder and frees the slot (1 to 10).
    void StoreEventPictures(int slot);

    // The camera stopped: events pending now are stored with the pictures taken so far,
    // then the buffer pictures are deleted, so no later event gets pictures from before
    // the loss. Called by the session's CameraLost.
    void CameraLost();

    // The local time for MarkEvent; Now() unless a test sets its own.
    void SetClock(std::function<TDateTime()> clock) { FClock = std::move(clock); }

    // Number of the newest buffer picture, 1 to PictureCount; 0 before the first.
    int RingIndex() const { return FRingIndex; }
    const TPictureEvent &Event(int slot) const { return FEvents[size_t(slot - 1)]; }

    // "Image" + the number with at least two digits + ".bmp".
    static QString PictureName(int number);
    // time written with the pattern letters yy, yyyy, mm, dd, hh, nn, ss, zzz (and their
    // one-letter forms without padding); text in quotes and every other character as is.
    static QString FormatEventTime(TDateTime time, const QString &format);

private:
    QPointer<TCaptureSession> FVideoCap;
    QMetaObject::Connection FLossConnection;
    QString FBufferDirectory;
    QString FPictureDirectory;
    int FPictureCount = 20;
    QString FDateFormat = QStringLiteral("yymmddhhnnss");
    bool FEnabled = false;
    QDateTime FLastPicture;
    int FRingIndex = 0;
    std::array<TPictureEvent, SlotCount> FEvents{};
    std::function<TDateTime()> FClock;
};
