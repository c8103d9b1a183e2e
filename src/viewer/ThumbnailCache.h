#pragma once

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <list>
#include <memory>

// Small pictures of camera files, read off the window thread and kept in a cache
// bounded in bytes, the least recently used going first. Requests made for a record
// that is no longer shown are dropped before they are read (Forget).
class TThumbnailCache : public QObject {
    Q_OBJECT
public:
    // size: the box a thumbnail is scaled into, keeping its shape.
    explicit TThumbnailCache(QSize size = QSize(160, 120), qint64 maxBytes = 48 << 20, QObject *parent = nullptr);
    ~TThumbnailCache() override;

    // A file as it is now: a picture rewritten in place gets a new key.
    static QString KeyFor(const QFileInfo &file);

    // The thumbnail of key, or a null image when it is not loaded (yet). A picture that
    // could not be read is cached as a null image too: Has is true, the image is null.
    QImage Find(const QString &key);
    bool Has(const QString &key) const { return FIndex.contains(key); }
    bool Pending(const QString &key) const { return FPending.contains(key); }

    // Starts reading path unless key is cached or on its way; a higher priority runs first.
    void Request(const QString &key, const QString &path, int priority = 0);
    // Drops every request not yet started.
    void Forget();

    qint64 Bytes() const { return FBytes; }
    qint64 MaxBytes() const { return FMaxBytes; }
    int Count() const { return int(FIndex.size()); }
    QSize ThumbnailSize() const { return FSize; }
    // Reads started and not yet answered.
    int PendingCount() const { return int(FPending.size()); }

    // Called on the window thread for each thumbnail that arrives.
    std::function<void(const QString &key)> OnLoaded;

signals:
    // From a reading thread to the window thread (queued).
    void Read(const QString &key, const QImage &image, quint64 asked, bool dropped);

private:
    void Store(const QString &key, const QImage &image, quint64 asked, bool dropped);
    static qint64 Cost(const QImage &image);

    struct Entry {
        QString Key;
        QImage Image;
    };
    QSize FSize;
    qint64 FMaxBytes;
    qint64 FBytes = 0;
    std::list<Entry> FLru; // most recent first
    QHash<QString, std::list<Entry>::iterator> FIndex;
    QHash<QString, quint64> FPending; // key: the epoch of its latest request
    std::shared_ptr<std::atomic<quint64>> FEpoch;
    QThreadPool FPool;
};
