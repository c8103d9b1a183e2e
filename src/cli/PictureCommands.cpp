#include "Commands.h"

#include "eventlog/EventList.h"
#include "pictures/PictureSettings.h"
#include "pictures/PictureStore.h"
#include "platform/FileName.h"

#include <cmath>

namespace {
// Seconds from min up to a year.
bool ParseSeconds(const QString &text, double &value, double min)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > MaxPictureSeconds)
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
    qint64 recNo = 0;
    if (!ParseRecordNo(positional[1], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(positional[1]));

    // What is not given comes from the settings the viewer keeps beside the log.
    TPictureSettings settings;
    if (!within.isEmpty() && !ParseSeconds(within, settings.WithinSeconds, 0))
        return UsageError(QStringLiteral("--within takes seconds from 0 to a year (%1), not '%2'")
                              .arg(MaxPictureSeconds, 0, 'f', 0)
                              .arg(within));
    if (!offset.isEmpty() && !ParseSeconds(offset, settings.OffsetSeconds, -MaxPictureSeconds))
        return UsageError(QStringLiteral("--offset takes seconds within a year either way (%1), not '%2'")
                              .arg(MaxPictureSeconds, 0, 'f', 0)
                              .arg(offset));
    const TPictureSettings given = settings;
    settings = TPictureSettings::ForLog(positional[0]);
    for (const QString &w : settings.Warnings)
        Err(w);
    if (!store.isEmpty())
        settings.Store = store;
    if (!within.isEmpty())
        settings.WithinSeconds = given.WithinSeconds;
    if (!offset.isEmpty())
        settings.OffsetSeconds = given.OffsetSeconds;
    if (settings.Store.isEmpty())
        return UsageError(QStringLiteral("no picture store: give --store DIR"));

    TEventList list;
    bool loadFailed = false;
    TEvent *record = LoadRecord(list, positional[0], recNo, loadFailed);
    if (!record)
        return 1;
    struct stat st;
    if (!StatName(settings.Store, st) || !S_ISDIR(st.st_mode)) {
        Err(QStringLiteral("The picture store %1 is not a folder").arg(FileNameText(settings.Store)));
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
                .arg(FileNameText(settings.Store)));
        return 1;
    }
    // The names as they are on the disk, for a script to open.
    Out(FileNameBytes(set->Folder) + '\n');
    for (const QString &file : TPictureStore::PictureFiles(set->Folder))
        Out(FileNameBytes(file) + '\n');
    return loadFailed ? 1 : 0; // main checks standard output
}
