#pragma once

#include "PictureFolderName.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One stored event of the picture log: a folder of the store named by its time.
struct TPictureSet {
    QString Name;      // the folder's name, e.g. "031215143005"
    QString Folder;    // store folder + "/" + Name
    qint64 TimeMs = 0; // the time in the name, milliseconds since 30 December 1899
};

// The picture sets of a store folder, in time order. The folder is listed once and
// again only when its entries change, so matching a record costs a search, not a scan.
class TPictureStore {
public:
    explicit TPictureStore(const QString &folder = QString(),
                           const QString &dateFormat = QLatin1String(DefaultPictureDateFormat));

    QString Folder() const { return FFolder; }
    void SetFolder(const QString &folder); // lists it at once
    // Lists the folder again when its entries changed since the last listing.
    void Refresh();

    const QVector<TPictureSet> &Sets() const { return FSets; }

    // The set nearest to recordStart + offsetSeconds, if it lies within withinSeconds
    // (inclusive); of two equally near, the earlier. -1 when none.
    int FindSet(TDateTime recordStart, double offsetSeconds, double withinSeconds) const;
    const TPictureSet *SetFor(TDateTime recordStart, double offsetSeconds, double withinSeconds) const;

    // The same search over times sorted ascending; -1 when none lies within windowMs.
    static int Nearest(const QVector<qint64> &times, qint64 targetMs, qint64 windowMs);

    // Every regular file of a set's folder in name order, as full paths.
    static QStringList PictureFiles(const QString &setFolder);
    // Which of count pictures (0-based) is the first taken after the event: the picture
    // log stores a set count / 2 + 1 ticks after the event, oldest picture first.
    static int EventPictureIndex(int count) { return count > 0 ? count - count / 2 - 1 : -1; }

    static qint64 ToMs(TDateTime t);

private:
    void Scan();

    QString FFolder;
    QString FDateFormat;
    QVector<TPictureSet> FSets;
    QVector<qint64> FTimes; // FSets' times, for the search
    // The folder as it was at the last listing: a change of either means a new listing.
    qint64 FListedMtimeNs = 0;
    quint64 FListedLinks = 0;
    // Listed within the file system's timestamp granularity of a change: a later change
    // may carry the same time, so the next Refresh lists again.
    bool FRacy = false;
    bool FListed = false;
};
