#include "Commands.h"

#include "eventlog/EventList.h"
#include "pictures/PictureSettings.h"
#include "pictures/PictureStore.h"

#include <QFileInfo>
#include <cmath>

namespace {
bool ParseSeconds(const QString &text, double &value)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}
} // namespace

int RunPictures(const QStringList &args)
{
    QStringList positional;
    QString store, within, offset;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        QString *target = a == QLatin1String("--store")    ? &store
                          : a == QLatin1String("--within") ? &within
                          : a == QLatin1String("--offset") ? &offset
                                                           : nullptr;
        if (!target) {
            positional << a;
            continue;
        }
        if (i + 1 >= args.size())
            return UsageError(QStringLiteral("%1 needs a value").arg(a));
        *target = args[++i];
        if (target->isEmpty())
            return UsageError(QStringLiteral("%1 needs a value").arg(a));
    }
    if (positional.size() != 2)
        return UsageError(QStringLiteral("pictures takes FILE RECNO [--store DIR] [--within S] [--offset S]"));
    int recNo = 0;
    if (!ParseRecordNo(positional[1], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(positional[1]));

    // What is not given comes from the settings the viewer keeps beside the log.
    TPictureSettings settings = TPictureSettings::ForLog(positional[0]);
    if (!store.isEmpty())
        settings.Store = store;
    if (!within.isEmpty() && (!ParseSeconds(within, settings.WithinSeconds) || settings.WithinSeconds < 0))
        return UsageError(QStringLiteral("--within takes seconds, 0 or more, not '%1'").arg(within));
    if (!offset.isEmpty() && !ParseSeconds(offset, settings.OffsetSeconds))
        return UsageError(QStringLiteral("--offset takes seconds, not '%1'").arg(offset));
    if (settings.Store.isEmpty())
        return UsageError(QStringLiteral("no picture store: give --store DIR"));

    TEventList list;
    bool loadFailed = false;
    TEvent *record = LoadRecord(list, positional[0], recNo, loadFailed);
    if (!record)
        return 1;
    if (!QFileInfo(settings.Store).isDir()) {
        Err(QStringLiteral("The picture store %1 is not a folder").arg(settings.Store));
        return 1;
    }
    const TPictureStore pictures(settings.Store);
    const TPictureSet *set = pictures.SetFor(record->StartTime(), settings.OffsetSeconds, settings.WithinSeconds);
    if (!set) {
        Err(QStringLiteral("No picture set within %1 s of record %2 (%3, offset %4 s) in %5")
                .arg(settings.WithinSeconds)
                .arg(recNo)
                .arg(FormatDateTime(record->StartTime()))
                .arg(settings.OffsetSeconds)
                .arg(settings.Store));
        return 1;
    }
    Out(set->Folder.toLocal8Bit() + '\n');
    for (const QString &file : TPictureStore::PictureFiles(set->Folder))
        Out(file.toLocal8Bit() + '\n');
    return loadFailed ? 1 : 0; // main checks standard output
}
