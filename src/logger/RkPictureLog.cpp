#include "RkPictureLog.h"

#include "capture/CaptureSession.h"
#include "platform/Exception.h"
#include "platform/OutputFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QString WithDelimiter(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// Copies source over target through a temporary file beside it, so a reader of the
// event folder never sees half a picture. False when either side fails.
bool CopyReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    try {
        WriteOutputFile(target, [&](QIODevice &out) {
            char buf[1 << 16];
            for (;;) {
                const qint64 n = in.read(buf, sizeof buf);
                if (n < 0)
                    throw Exception(in.errorString());
                if (n == 0 || out.write(buf, n) != n)
                    return;
            }
        });
    } catch (const Exception &) {
        return false;
    }
    return true;
}

QString Padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}
} // namespace

TRkPictureLog::TRkPictureLog(QObject *owner) : QObject(owner)
{
    const QString programDir = WithDelimiter(QCoreApplication::applicationDirPath());
    FBufferDirectory = programDir;
    FPictureDirectory = programDir;
}

void TRkPictureLog::SetVideoCap(TCaptureSession *videoCap)
{
    if (videoCap == FVideoCap)
        return;
    QObject::disconnect(FLossConnection);
    FVideoCap = videoCap;
    if (videoCap)
        FLossConnection = connect(videoCap, &TCaptureSession::CameraLost, this, [this] { CameraLost(); });
}

void TRkPictureLog::CameraLost()
{
    for (int slot = 1; slot <= SlotCount; ++slot)
        if (Event(slot).Time > 0)
            StoreEventPictures(slot);
    for (int n = 1; n <= FPictureCount; ++n) {
        const QString name = FBufferDirectory + PictureName(n);
        const QFileInfo info(name);
        if (info.isFile() && !info.isSymLink())
            QFile::remove(name);
    }
    FRingIndex = 0;
}

void TRkPictureLog::SetBufferDirectory(const QString &dir)
{
    FBufferDirectory = WithDelimiter(dir);
}

void TRkPictureLog::SetPictureDirectory(const QString &dir)
{
    FPictureDirectory = WithDelimiter(dir);
}

QString TRkPictureLog::PictureName(int number)
{
    return QStringLiteral("Image") + (number < 10 ? QStringLiteral("0") : QString()) + QString::number(number)
           + QStringLiteral(".bmp");
}

QString TRkPictureLog::FormatEventTime(TDateTime time, const QString &format)
{
    const TDateParts p = DecodeDateTime(time);
    QString out;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < n && format[i + run].toLower() == lower)
            ++run;
        auto field = [&](int value) {
            out += run >= 2 ? Padded(value, 2) : QString::number(value);
            i += qMin<qsizetype>(run, 2);
        };
        switch (lower.unicode()) {
        case 'y':
            if (run >= 4) {
                out += Padded(p.Year, 4);
                i += 4;
            } else {
                out += Padded(p.Year % 100, 2);
                i += run;
            }
            break;
        case 'm':
            field(p.Month);
            break;
        case 'd':
            field(p.Day);
            break;
        case 'h':
            field(p.Hour);
            break;
        case 'n':
            field(p.Minute);
            break;
        case 's':
            field(p.Second);
            break;
        case 'z':
            if (run >= 3) {
                out += Padded(p.MilliSecond, 3);
                i += 3;
            } else {
                out += QString::number(p.MilliSecond);
                i += run;
            }
            break;
        default:
            out += c;
            ++i;
        }
    }
    return out;
}

void TRkPictureLog::TakePicture()
{
    if (!FEnabled || !FVideoCap)
        return;
    ++FRingIndex;
    if (FRingIndex > FPictureCount)
        FRingIndex = 1;
    FVideoCap->SetSingleImageFile(FBufferDirectory + PictureName(FRingIndex));
    if (FVideoCap->SaveFrame())
        FLastPicture = QDateTime::currentDateTimeUtc();
    for (int slot = 1; slot <= SlotCount; ++slot)
        if (Event(slot).Time > 0)
            AdvanceEvent(slot);
}

void TRkPictureLog::MarkEvent()
{
    if (!FEnabled)
        return;
    for (TPictureEvent &e : FEvents)
        if (e.Time == 0) {
            e.Time = FClock ? FClock() : Now();
            e.Ticks = 0;
            return;
        }
    // Every slot pending: this event gets no pictures.
}

void TRkPictureLog::AdvanceEvent(int slot)
{
    if (!FEnabled || slot < 1 || slot > SlotCount)
        return;
    TPictureEvent &e = FEvents[size_t(slot - 1)];
    ++e.Ticks;
    if (e.Ticks > FPictureCount / 2)
        StoreEventPictures(slot);
}

void TRkPictureLog::StoreEventPictures(int slot)
{
    if (!FEnabled || slot < 1 || slot > SlotCount)
        return;
    TPictureEvent &e = FEvents[size_t(slot - 1)];
    const QString folder = WithDelimiter(FPictureDirectory + FormatEventTime(e.Time, FDateFormat));
    // An empty ring (a camera lost, none yet) makes no folder at all.
    bool made = false;
    int k = FRingIndex;
    for (int j = 1; j <= FPictureCount; ++j) {
        ++k;
        if (k > FPictureCount)
            k = 1;
        const QString source = FBufferDirectory + PictureName(k);
        if (!QFileInfo::exists(source))
            continue;
        if (!made) {
            QDir().mkpath(folder); // a failure shows as failed copies below
            made = true;
        }
        CopyReplacing(source, folder + PictureName(j));
    }
    e.Time = 0;
}
