#include "ThumbnailCache.h"

#include "platform/Guard.h"

#include <QDateTime>
#include <QImageReader>
#include <QRunnable>

namespace {
class TReadJob : public QRunnable {
public:
    TReadJob(TThumbnailCache *cache, QString key, QString path, QSize size, std::shared_ptr<std::atomic<quint64>> epoch,
             quint64 asked)
        : FCache(cache), FKey(std::move(key)), FPath(std::move(path)), FSize(size), FEpoch(std::move(epoch)),
          FAsked(asked)
    {
    }

    void run() override
    {
        // The record it was asked for is no longer shown: answer without reading.
        if (FEpoch->load() != FAsked) {
            emit FCache->Read(FKey, QImage(), FAsked, true);
            return;
        }
        QImageReader reader(FPath);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        // Scaled down only: a small picture would only cost more memory larger.
        if (full.isValid() && (full.width() > FSize.width() || full.height() > FSize.height()))
            reader.setScaledSize(full.scaled(FSize, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (!image.isNull() && (image.width() > FSize.width() || image.height() > FSize.height()))
            image = image.scaled(FSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!image.isNull() && image.format() != QImage::Format_RGB32 && !image.hasAlphaChannel())
            image = image.convertToFormat(QImage::Format_RGB32);
        emit FCache->Read(FKey, image, FAsked, false);
    }

private:
    TThumbnailCache *FCache;
    QString FKey, FPath;
    QSize FSize;
    std::shared_ptr<std::atomic<quint64>> FEpoch;
    quint64 FAsked;
};
} // namespace

TThumbnailCache::TThumbnailCache(QSize size, qint64 maxBytes, QObject *parent)
    : QObject(parent), FSize(size), FMaxBytes(maxBytes), FEpoch(std::make_shared<std::atomic<quint64>>(0))
{
    FPool.setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 2, 4));
    FPool.setExpiryTimeout(5000);
    connect(this, &TThumbnailCache::Read, this,
            Guarded([this](const QString &key, const QImage &image, quint64 asked, bool dropped) {
                Store(key, image, asked, dropped);
            }),
            Qt::QueuedConnection);
}

TThumbnailCache::~TThumbnailCache()
{
    ++*FEpoch;
    FPool.clear();
    FPool.waitForDone();
}

QString TThumbnailCache::KeyFor(const QFileInfo &file)
{
    return file.filePath() + QLatin1Char('\n') + QString::number(file.lastModified().toMSecsSinceEpoch())
           + QLatin1Char('\n') + QString::number(file.size());
}

QImage TThumbnailCache::Find(const QString &key)
{
    const auto it = FIndex.find(key);
    if (it == FIndex.end())
        return QImage();
    FLru.splice(FLru.begin(), FLru, it.value());
    return it.value()->Image;
}

void TThumbnailCache::Request(const QString &key, const QString &path, int priority)
{
    const quint64 now = FEpoch->load();
    // A request left over from a record shown before is dropped unread: ask again.
    if (FIndex.contains(key) || FPending.value(key, now + 1) == now)
        return;
    FPending.insert(key, now);
    FPool.start(new TReadJob(this, key, path, FSize, FEpoch, now), priority);
}

void TThumbnailCache::Forget()
{
    ++*FEpoch;
}

qint64 TThumbnailCache::Cost(const QImage &image)
{
    // The image's pixels and a little for the entry itself.
    return image.sizeInBytes() + 256;
}

void TThumbnailCache::Store(const QString &key, const QImage &image, quint64 asked, bool dropped)
{
    if (const auto it = FPending.find(key); it != FPending.end() && it.value() == asked)
        FPending.erase(it);
    if (dropped)
        return;
    if (const auto it = FIndex.find(key); it != FIndex.end()) {
        FBytes -= Cost(it.value()->Image);
        FLru.erase(it.value());
        FIndex.erase(it);
    }
    FLru.push_front({key, image});
    FIndex.insert(key, FLru.begin());
    FBytes += Cost(image);
    while (FBytes > FMaxBytes && FLru.size() > 1) {
        const Entry &last = FLru.back();
        FBytes -= Cost(last.Image);
        FIndex.remove(last.Key);
        FLru.pop_back();
    }
    if (OnLoaded)
        OnLoaded(key);
}
