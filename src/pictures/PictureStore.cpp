#include "PictureStore.h"

#include "PictureSettings.h"
#include "platform/FileName.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <limits>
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
// The names of a folder's subfolders (or regular files), read by its bytes: Qt's own
// listing leaves out names that are not UTF-8. Links count as what they lead to.
QStringList EntryNames(const QString &folder, bool folders)
{
    QStringList names;
    const QByteArray path = FileNameBytes(folder);
    DIR *d = ::opendir(path.constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        struct stat st {};
        if (::stat((path + '/' + e->d_name).constData(), &st) != 0)
            continue;
        if (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))
            names.append(FileNameFromBytes(e->d_name, qsizetype(std::strlen(e->d_name))));
    }
    ::closedir(d);
    return names;
}

QString JoinName(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

struct TDirStamp {
    bool Ok = false;
    qint64 MtimeNs = 0;
    quint64 Links = 0; // counts the subfolders on the usual file systems
};

TDirStamp Stamp(const QString &folder)
{
    TDirStamp s;
    struct stat st {};
    if (!StatName(folder, st))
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
    struct stat st {};
    if (!StatName(FFolder, st) || !S_ISDIR(st.st_mode))
        return;
    const TDirStamp stamp = Stamp(FFolder);
    FListedMtimeNs = stamp.MtimeNs;
    FListedLinks = stamp.Links;
    FRacy = QDateTime::currentMSecsSinceEpoch() * 1000000 - stamp.MtimeNs < qint64(2000000000);
    FListed = true;
    const int year = CurrentYear();
    for (const QString &name : EntryNames(FFolder, true)) {
        TDateTime when = 0;
        if (!ParsePictureFolderName(name, when, year, FDateFormat))
            continue;
        FSets.append({name, JoinName(FFolder, name), ToMs(when)});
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
    // Held far inside qint64, so sums and differences of such times cannot overflow.
    constexpr double Limit = 1e17;
    const double ms = t * 86400000.0;
    if (!(ms > -Limit))
        return qint64(-Limit);
    if (ms > Limit)
        return qint64(Limit);
    return qint64(std::llround(ms));
}

int TPictureStore::Nearest(const QVector<qint64> &times, qint64 targetMs, qint64 windowMs)
{
    if (times.isEmpty() || windowMs < 0)
        return -1;
    // Distances are taken without overflow whatever the arguments: one that does not fit
    // is farther than any window.
    auto distance = [](qint64 from, qint64 to) {
        qint64 d;
        return __builtin_sub_overflow(to, from, &d) ? std::numeric_limits<qint64>::max() : d;
    };
    const auto after = std::lower_bound(times.begin(), times.end(), targetMs);
    int best = -1;
    qint64 bestDistance = 0;
    if (after != times.begin()) {
        // The first of equal times before the target: the earlier folder wins a tie.
        const auto before = std::lower_bound(times.begin(), after, *(after - 1));
        best = int(before - times.begin());
        bestDistance = distance(*before, targetMs);
    }
    if (after != times.end() && (best < 0 || distance(targetMs, *after) < bestDistance)) {
        best = int(after - times.begin());
        bestDistance = distance(targetMs, *after);
    }
    return best >= 0 && bestDistance <= windowMs ? best : -1;
}

int TPictureStore::FindSet(TDateTime recordStart, double offsetSeconds, double withinSeconds) const
{
    // Beyond a year either way nothing is meant; the bound also keeps the sums in range.
    if (!std::isfinite(offsetSeconds) || !std::isfinite(withinSeconds) || std::fabs(offsetSeconds) > MaxPictureSeconds
        || withinSeconds < 0 || withinSeconds > MaxPictureSeconds)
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
    QStringList names = EntryNames(setFolder, false);
    // Name order by character codes, whatever the locale's collation says.
    std::sort(names.begin(), names.end());
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &n : names)
        paths.append(JoinName(setFolder, n));
    return paths;
}
