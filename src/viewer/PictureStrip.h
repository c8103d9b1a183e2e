#pragma once

#include "pictures/PictureSettings.h"
#include "pictures/PictureStore.h"

#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

class TEvent;
class TPictureView;
class TThumbnailCache;

// The camera pictures of a graph's current record: the set of the picture store nearest
// the record's time, as thumbnails in time order, the first picture taken after the
// event framed. A click shows a picture large.
class TPictureStrip : public QWidget {
    Q_OBJECT
public:
    explicit TPictureStrip(QWidget *parent = nullptr);
    ~TPictureStrip() override;

    const TPictureSettings &Settings() const { return FSettings; }
    // Takes a store (empty: no pictures) and the clock offset and window to match with.
    void SetSettings(const TPictureSettings &settings);
    bool HasStore() const { return !FSettings.Store.isEmpty(); }
    const TPictureStore &Store() const { return FStore; }

    // Shows the set of record (its 1-based number recNo), or nothing for null.
    // prior and next: the records beside it in the log, so that a set nearer to one of
    // their times says it is theirs.
    void ShowRecord(const TEvent *record, int recNo, const TEvent *prior = nullptr, const TEvent *next = nullptr);
    // Starts reading the thumbnails of another record's set, behind those shown.
    void Prefetch(const TEvent *record);

    bool HasSet() const { return FHasSet; }
    const TPictureSet &Set() const { return FSet; }
    QStringList Files() const;
    int MarkedIndex() const { return TPictureStore::EventPictureIndex(int(FFiles.size())); }
    QString Caption() const { return FCaption; }
    // Shown after the caption: the record's verdict, which a long trace's label block may
    // hold out of view.
    void SetNote(const QString &note);
    QString Note() const { return FNote; }
    // Thumbnails of the set that have arrived; all of them once each is read.
    int ShownCount() const;
    bool AllShown() const { return ShownCount() == FFiles.size(); }
    QRect CellRect(int index) const;
    // The height that a row of a full set (the logger's 20 pictures) needs at this width.
    int HeightFor(int width) const;
    int CellAt(const QPoint &pos) const;

    // The large view of picture index of the set (0-based).
    void OpenPicture(int index);
    TPictureView *PictureView() const;
    TThumbnailCache *Cache() const { return FCache; }

signals:
    // ShowRecord took another record (or none): its set, files and caption are new.
    void RecordShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct TFile {
        QString Path;
        QString Key;
    };
    QVector<TFile> ListSet(const TPictureSet &set) const;
    void ThumbnailArrived(const QString &key);
    void Paint(const QRect &exposed);
    int CaptionHeight() const;

    TPictureSettings FSettings;
    TPictureStore FStore;
    TThumbnailCache *FCache = nullptr;
    bool FHasSet = false;
    TPictureSet FSet;
    QVector<TFile> FFiles;
    QString FCaption;
    QString FNote;
    QPointer<TPictureView> FView;
};
