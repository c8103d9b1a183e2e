#include "PictureStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

TPictureStore::TPictureStore(const QString &folder, const QString &dateFormat) : FDateFormat(dateFormat)
{
    SetFolder(folder);
}

void TPictureStore::SetFolder(const QString &folder)
{
    FFolder = folder;
    Scan();
}

namespace {
struct TDirStamp {
    bool Ok = false;
    qint64 MtimeNs = 0;
    quint64 Links = 0; // counts the subfolders on the usual file systems
};

TDirStamp Stamp(const QString &folder)
{
    TDirStamp s;
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return s;
    s.Ok = true;
    s.MtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.Links = quint64(st.st_nlink);
    return s;
}
} // namespace

void TPictureStore::Refresh()
{
    const TDirStamp s = Stamp(FFolder);
    if (!FListed || FRacy || !s.Ok || s.MtimeNs != FListedMtimeNs || s.Links != FListedLinks)
        Scan();
}

void TPictureStore::Scan()
{
    FSets.clear();
    FTimes.clear();
    FListed = false;
    if (FFolder.isEmpty())
        return;
    const QFileInfo info(FFolder);
    if (!info.isDir())
        return;
    const TDirStamp stamp = Stamp(FFolder);
    FListedMtimeNs = stamp.MtimeNs;
    FListedLinks = stamp.Links;
    FRacy = QDateTime::currentMSecsSinceEpoch() * 1000000 - stamp.MtimeNs < qint64(2000000000);
    FListed = true;
    const int year = CurrentYear();
    const QDir dir(FFolder);
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        TDateTime when = 0;
        if (!ParsePictureFolderName(name, when, year, FDateFormat))
            continue;
        FSets.append({name, dir.filePath(name), ToMs(when)});
    }
    std::stable_sort(FSets.begin(), FSets.end(), [](const TPictureSet &a, const TPictureSet &b) {
        return a.TimeMs != b.TimeMs ? a.TimeMs < b.TimeMs : a.Name < b.Name;
    });
    FTimes.reserve(FSets.size());
    for (const TPictureSet &s : FSets)
        FTimes.append(s.TimeMs);
}

qint64 TPictureStore::ToMs(TDateTime t)
{
    return qint64(std::llround(t * 86400000.0));
}

int TPictureStore::Nearest(const QVector<qint64> &times, qint64 targetMs, qint64 windowMs)
{
    if (times.isEmpty() || windowMs < 0)
        return -1;
    const auto after = std::lower_bound(times.begin(), times.end(), targetMs);
    int best = -1;
    qint64 bestDistance = 0;
    if (after != times.begin()) {
        // The first of equal times before the target: the earlier folder wins a tie.
        const auto before = std::lower_bound(times.begin(), after, *(after - 1));
        best = int(before - times.begin());
        bestDistance = targetMs - *before;
    }
    if (after != times.end() && (best < 0 || *after - targetMs < bestDistance)) {
        best = int(after - times.begin());
        bestDistance = *after - targetMs;
    }
    return best >= 0 && bestDistance <= windowMs ? best : -1;
}

int TPictureStore::FindSet(TDateTime recordStart, double offsetSeconds, double withinSeconds) const
{
    if (!std::isfinite(offsetSeconds) || !std::isfinite(withinSeconds))
        return -1;
    const qint64 target = ToMs(recordStart) + qint64(std::llround(offsetSeconds * 1000.0));
    return Nearest(FTimes, target, qint64(std::llround(withinSeconds * 1000.0)));
}

const TPictureSet *TPictureStore::SetFor(TDateTime recordStart, double offsetSeconds, double withinSeconds) const
{
    const int i = FindSet(recordStart, offsetSeconds, withinSeconds);
    return i >= 0 ? &FSets[i] : nullptr;
}

QStringList TPictureStore::PictureFiles(const QString &setFolder)
{
    const QDir dir(setFolder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Name order by character codes, whatever the locale's collation says.
    std::sort(names.begin(), names.end());
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &n : names)
        paths.append(dir.filePath(n));
    return paths;
}
