#include "PictureSettings.h"

#include "platform/RegularFile.h"

#include "config/LoggerConfig.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/OutputFile.h"

#include <QFile>
#include <QIODevice>
#include <cmath>

namespace {
bool ReadNumber(const QString &text, double &value, double min)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > MaxPictureSeconds)
        return false;
    value = v;
    return true;
}
} // namespace

QString TPictureSettings::FileFor(const QString &logFile)
{
    return logFile + QStringLiteral(".review.ini");
}

bool TPictureSettings::Load(const QString &logFile)
{
    *this = TPictureSettings();
    if (logFile.isEmpty())
        return false;
    // A FIFO or a device in its place is passed over: opening one could block the viewer.
    QByteArray text;
    QString failure;
    switch (ReadRegularFile(FileFor(logFile), SettingsFileMaxBytes, text, failure)) {
    case TRegularRead::Read:
        break;
    case TRegularRead::Missing:
        return false;
    default:
        // Said, not passed over in silence: the settings are not used.
        Warnings << failure + QStringLiteral("; its settings are not used");
        return false;
    }
    Parse(text);
    for (QString &w : Warnings)
        w = FileNameText(FileFor(logFile)) + QStringLiteral(": ") + w;
    return true;
}

void TPictureSettings::Parse(const QByteArray &all)
{
    *this = TPictureSettings();
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray bytes = line.mid(eq + 1);
        const QString value = QString::fromUtf8(bytes);
        if (key == "store") {
            Store = FileNameFromBytes(bytes); // a name is bytes
        } else if (key == "offset") {
            if (!ReadNumber(value, OffsetSeconds, -MaxPictureSeconds))
                Warnings << QStringLiteral("offset=%1 is not seconds within a year either way; 0 is used")
                                .arg(value.trimmed());
        } else if (key == "within") {
            if (!ReadNumber(value, WithinSeconds, 0))
                Warnings << QStringLiteral("within=%1 is not seconds from 0 to a year; %2 is used")
                                .arg(value.trimmed())
                                .arg(WithinSeconds);
        }
    }
}

QByteArray TPictureSettings::Text() const
{
    // A line end inside the folder's name would end its line early, and a carriage return
    // at its end would be read back as part of a CR LF line end.
    QByteArray store = FileNameBytes(Store);
    store.replace('\n', ' ');
    store.replace('\r', ' ');
    QByteArray text;
    text += "store=" + store + '\n';
    text += "offset=" + QByteArray::number(OffsetSeconds, 'g', 17) + '\n';
    text += "within=" + QByteArray::number(WithinSeconds, 'g', 17) + '\n';
    return text;
}

void TPictureSettings::Save(const QString &logFile) const
{
    // The review queue keeps its lines in the same file.
    RewriteOwnLines(
        FileFor(logFile), [](const QByteArray &key) { return key == "store" || key == "offset" || key == "within"; },
        Text());
}

TPictureSettings TPictureSettings::ForLog(const QString &logFile)
{
    TPictureSettings s;
    if (!s.Load(logFile))
        s.Store = ConfiguredPictureStore();
    return s;
}

QString ConfiguredPictureStore()
{
    TLoggerConfig config;
    try {
        if (!LoadLoggerConfig(QStringLiteral("grph.cfg"), config))
            return QString();
    } catch (const std::exception &) {
        // A bad line ends the reading; a storage directory read before it still serves.
    }
    return config.HasCameraStore ? config.CameraStore : QString();
}
