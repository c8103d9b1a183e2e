#include "Commands.h"

#include "eventlog/EventStream.h"
#include "eventlog/RecordFormat.h"
#include "eventlog/SizeClasses.h"
#include "platform/RegularFile.h"
#include "review/ReviewFile.h"
#include "review/ReviewQueue.h"

int RunSizes(const QStringList &args)
{
    static const QString usage = QStringLiteral(
        "sizes takes FILE [--bounds 40,70,100] [--by day|season] [--verified] [--of signal|peak]");
    TSizeOptions o;
    QStringList plain;
    QString error;
    if (!ParseSizeOptions(args, o, plain, error))
        return UsageError(error);
    if (plain.size() != 1)
        return UsageError(usage);
    const QString &file = plain[0];
    TSizeBounds bounds = o.Bounds;
    if (!o.BoundsGiven) {
        QByteArray ini;
        QString failure;
        const TRegularRead read = ReadRegularFile(TReviewQueue::FileFor(file), 1 << 20, ini, failure);
        if (read == TRegularRead::Read && !TSizeBounds::FromIni(ini, bounds, error) && !error.isEmpty()) {
            Err(TReviewQueue::FileFor(file) + QStringLiteral(": ") + error);
            return 1;
        }
        if (read != TRegularRead::Read && read != TRegularRead::Missing) {
            Err(failure);
            return 1;
        }
    }

    TReviewFile review;
    QStringList warnings;
    bool reviewOk = true;
    if (o.Verified)
        reviewOk = review.Read(TReviewFile::PathFor(file), warnings);
    TVerdictMatcher matcher(review);
    TSizeCounts sizes(bounds, o.Period);
    TEventStream stream;
    stream.SetFeatures(o.Of == TSizeOf::Peak);
    stream.OnEvent = [&](const TStreamedEvent &s) {
        int size = s.Event.SignalSize();
        if (o.Of == TSizeOf::Peak)
            size = s.Features->Failed || s.Features->Samples == 0 ? RecordFormat::NoNumber : s.Features->PeakAbs;
        sizes.Add(s.Event, o.Verified && reviewOk ? matcher.Match(s.Event) : TVerdict::None, size);
    };
    QString failure;
    const bool loaded = stream.Run(file, failure);
    const bool opened = stream.List().DataFile()->IsOpen();
    if (o.Verified && opened) {
        if (reviewOk)
            matcher.Finish(stream.List().Count(), warnings);
        for (const QString &w : warnings)
            Err(w);
    }
    if (opened) {
        Out(QByteArray(TSizeCounts::CsvHeader()));
        sizes.WriteCsv([](const QByteArray &b) { Out(b); });
    }
    const bool written = FlushOut();
    if (!loaded)
        Err(failure);
    return loaded && reviewOk && written ? 0 : 1;
}
