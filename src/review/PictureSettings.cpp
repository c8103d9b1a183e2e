#include "PictureSettings.h"

#include "platform/Exception.h"
#include "platform/OutputFile.h"

#include <QFile>
#include <QIODevice>
#include <cmath>

namespace {
bool ReadNumber(const QString &text, double &value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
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
    QFile f(FileFor(logFile));
    if (logFile.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    // A few lines of key=value; a line that is not understood is passed over.
    const QByteArray all = f.read(1 << 20);
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1));
        if (key == "store")
            Store = value;
        else if (key == "offset")
            ReadNumber(value, OffsetSeconds);
        else if (key == "within") {
            double w = WithinSeconds;
            if (ReadNumber(value, w) && w >= 0)
                WithinSeconds = w;
        }
    }
    return true;
}

void TPictureSettings::Save(const QString &logFile) const
{
    QByteArray text;
    text += "store=" + Store.toUtf8() + '\n';
    text += "offset=" + QByteArray::number(OffsetSeconds, 'g', 12) + '\n';
    text += "within=" + QByteArray::number(WithinSeconds, 'g', 12) + '\n';
    WriteOutputFile(FileFor(logFile), [&](QIODevice &out) {
        if (out.write(text) != text.size())
            throw Exception(QStringLiteral("Could not write %1: %2").arg(FileFor(logFile), out.errorString()));
    });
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
    QFile f(QStringLiteral("grph.cfg"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray all = f.read(1 << 20);
    for (QByteArray line : all.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype sep = line.indexOf(" : ");
        if (sep < 0 || line.left(sep) != "camerastore")
            continue;
        return QString::fromLocal8Bit(line.mid(sep + 3));
    }
    return QString();
}
