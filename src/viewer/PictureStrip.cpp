#include "PictureStrip.h"

#include "PictureView.h"
#include "ThumbnailCache.h"
#include "eventlog/Event.h"
#include "platform/Guard.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {
constexpr int Gap = 3;       // pixels between thumbnails and round them
constexpr int MarkWidth = 2; // the frame of the event's picture
const QColor MarkColour(220, 0, 0);

QString Seconds(double s)
{
    return QString::number(s, 'f', s == qRound(s) ? 0 : 1);
}
} // namespace

TPictureStrip::TPictureStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PictureStrip"));
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Click a picture to see it large; the framed one was taken just after the event"));
    FCache = new TThumbnailCache(QSize(160, 120), qint64(32) << 20, this);
    FCache->OnLoaded = Guarded([this](const QString &key) { ThumbnailArrived(key); });
    setVisible(false);
}

TPictureStrip::~TPictureStrip()
{
    delete FView;
}

void TPictureStrip::SetSettings(const TPictureSettings &settings)
{
    FSettings = settings;
    FStore.SetFolder(settings.Store);
    FHasSet = false;
    FFiles.clear();
    FCaption.clear();
    update();
}

QVector<TPictureStrip::TFile> TPictureStrip::ListSet(const TPictureSet &set) const
{
    QVector<TFile> files;
    for (const QString &path : TPictureStore::PictureFiles(set.Folder))
        files.append({path, TThumbnailCache::KeyFor(QFileInfo(path))});
    return files;
}

void TPictureStrip::ShowRecord(const TEvent *record, int recNo, const TEvent *prior, const TEvent *next)
{
    FCache->Forget();
    FHasSet = false;
    FFiles.clear();
    FCaption.clear();
    if (record && HasStore()) {
        FStore.Refresh();
        const int i = FStore.FindSet(record->StartTime(), FSettings.OffsetSeconds, FSettings.WithinSeconds);
        if (i >= 0) {
            FHasSet = true;
            FSet = FStore.Sets()[i];
            FFiles = ListSet(FSet);
            const double apart =
                double(FSet.TimeMs - TPictureStore::ToMs(record->StartTime())) / 1000.0 - FSettings.OffsetSeconds;
            // A set nearer another record's time is that record's, only shown here too (as the
            // store's match goes, of two equally near the earlier takes it).
            auto away = [&](const TEvent *e) {
                return qAbs(double(FSet.TimeMs - TPictureStore::ToMs(e->StartTime())) / 1000.0 - FSettings.OffsetSeconds);
            };
            int owner = 0;
            if (prior && away(prior) <= qAbs(apart))
                owner = recNo - 1;
            else if (next && away(next) < qAbs(apart))
                owner = recNo + 1;
            const QString name = owner ? QStringLiteral("%1 (Rec %2's, nearer its time)").arg(FSet.Name).arg(owner)
                                       : FSet.Name;
            FCaption = QStringLiteral("Rec %1: pictures %2, %3 files, %4 s %5 the record's time + offset")
                           .arg(recNo)
                           .arg(name)
                           .arg(FFiles.size())
                           .arg(Seconds(qAbs(apart)), apart < 0 ? QStringLiteral("before") : QStringLiteral("after"));
            // The event's picture first, then outwards from it.
            const int marked = MarkedIndex();
            const int count = int(FFiles.size());
            if (marked >= 0)
                FCache->Request(FFiles[marked].Key, FFiles[marked].Path, 10);
            for (int d = 1; d < count; ++d)
                for (const int k : {marked + d, marked - d})
                    if (k >= 0 && k < count)
                        FCache->Request(FFiles[k].Key, FFiles[k].Path, 10);
        } else if (!QFileInfo(FSettings.Store).isDir()) {
            FCaption = QStringLiteral("Rec %1: the picture store %2 is not there").arg(recNo).arg(FSettings.Store);
        } else {
            FCaption = QStringLiteral("Rec %1: no pictures within %2 s of the record's time + offset (%3 s)")
                           .arg(recNo)
                           .arg(Seconds(FSettings.WithinSeconds), Seconds(FSettings.OffsetSeconds));
        }
    }
    if (FView && FView->isVisible()) {
        if (FHasSet)
            FView->ShowSet(Files(), MarkedIndex(), FSet.Name);
        else
            FView->ShowSet({}, -1, QString());
    }
    update();
    emit RecordShown();
}

void TPictureStrip::Prefetch(const TEvent *record)
{
    if (!record || !HasStore())
        return;
    const TPictureSet *set = FStore.SetFor(record->StartTime(), FSettings.OffsetSeconds, FSettings.WithinSeconds);
    if (!set || (FHasSet && set->Folder == FSet.Folder))
        return;
    for (const TFile &f : ListSet(*set))
        FCache->Request(f.Key, f.Path, 0);
}

void TPictureStrip::SetNote(const QString &note)
{
    if (note == FNote)
        return;
    FNote = note;
    update(0, 0, width(), CaptionHeight() + 1);
}

QStringList TPictureStrip::Files() const
{
    QStringList paths;
    for (const TFile &f : FFiles)
        paths << f.Path;
    return paths;
}

int TPictureStrip::ShownCount() const
{
    int n = 0;
    for (const TFile &f : FFiles)
        if (FCache->Has(f.Key))
            ++n;
    return n;
}

int TPictureStrip::CaptionHeight() const
{
    return fontMetrics().height() + 2;
}

QRect TPictureStrip::CellRect(int index) const
{
    const int count = int(FFiles.size());
    if (index < 0 || index >= count)
        return QRect();
    const int top = CaptionHeight() + Gap;
    int h = qMax(8, height() - top - Gap);
    int w = h * 4 / 3;
    // A narrow strip makes the cells lower too, keeping a camera picture's shape.
    if (count * (w + Gap) + Gap > width()) {
        w = qMax(4, (width() - Gap) / count - Gap);
        h = qMax(3, w * 3 / 4);
    }
    return QRect(Gap + index * (w + Gap), top, w, h);
}

int TPictureStrip::HeightFor(int width) const
{
    constexpr int SetSize = 20;
    const int cellWidth = qMax(4, (width - Gap) / SetSize - Gap);
    return CaptionHeight() + 2 * Gap + cellWidth * 3 / 4;
}

int TPictureStrip::CellAt(const QPoint &pos) const
{
    for (int i = 0; i < FFiles.size(); ++i)
        if (CellRect(i).adjusted(-Gap / 2, 0, Gap / 2, 0).contains(pos))
            return i;
    return -1;
}

void TPictureStrip::ThumbnailArrived(const QString &key)
{
    for (int i = 0; i < FFiles.size(); ++i)
        if (FFiles[i].Key == key)
            update(CellRect(i).adjusted(-MarkWidth, -MarkWidth, MarkWidth, MarkWidth));
}

void TPictureStrip::OpenPicture(int index)
{
    if (!FHasSet || index < 0 || index >= FFiles.size())
        return;
    if (!FView)
        FView = new TPictureView(window());
    FView->ShowSet(Files(), index, FSet.Name);
    FView->show();
    FView->raise();
    FView->activateWindow();
}

void TPictureStrip::paintEvent(QPaintEvent *event)
{
    Guard([&] { Paint(event->rect()); });
}

void TPictureStrip::Paint(const QRect &exposed)
{
    QPainter p(this);
    p.fillRect(exposed, palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    // Names come from the file system: drawn as they are, never as markup.
    p.drawText(QRect(Gap, 1, width() - 2 * Gap, CaptionHeight()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(FNote.isEmpty() ? FCaption : FCaption + QStringLiteral("   ") + FNote,
                                        Qt::ElideMiddle, width() - 2 * Gap));
    const int marked = MarkedIndex();
    for (int i = 0; i < FFiles.size(); ++i) {
        const QRect cell = CellRect(i);
        if (!cell.adjusted(-MarkWidth, -MarkWidth, MarkWidth, MarkWidth).intersects(exposed))
            continue;
        p.fillRect(cell, QColor(200, 200, 200));
        const QImage thumb = FCache->Has(FFiles[i].Key) ? FCache->Find(FFiles[i].Key) : QImage();
        if (!thumb.isNull()) {
            const QSize fitted = thumb.size().scaled(cell.size(), Qt::KeepAspectRatio);
            const QRect target(cell.left() + (cell.width() - fitted.width()) / 2,
                               cell.top() + (cell.height() - fitted.height()) / 2, fitted.width(), fitted.height());
            p.drawImage(target, thumb);
        } else if (FCache->Has(FFiles[i].Key)) {
            p.drawText(cell, Qt::AlignCenter, QStringLiteral("?"));
        }
        if (i == marked) {
            p.setPen(QPen(MarkColour, MarkWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(-1, -1, 0, 0));
            p.setPen(palette().color(QPalette::WindowText));
        }
    }
}

void TPictureStrip::mousePressEvent(QMouseEvent *event)
{
    const int i = CellAt(event->position().toPoint());
    if (i >= 0 && event->button() == Qt::LeftButton)
        Guard([&] { OpenPicture(i); });
    QWidget::mousePressEvent(event);
}

TPictureView *TPictureStrip::PictureView() const
{
    return FView;
}
