#include "ShapedLog.h"

#include "ShapeStream.h"

#include <QFileInfo>
#include <algorithm>

bool TShapedLog::Read(const QString &file, bool keepEvents, bool quiet)
{
    TReviewFile review;
    ReviewRead = review.Read(TReviewFile::PathFor(file), Warnings);
    TVerdictMatcher matcher(review);
    // Room for as many records as the file could hold (a start and a finish record are 38
    // bytes at least): pages never written take no memory, and the vectors are never
    // copied to grow, which would hold them twice.
    const qint64 most = std::min<qint64>(QFileInfo(file).size() / 38 + 1, qint64(1) << 26);
    Shapes.reserve(size_t(most));
    Lines.reserve(size_t(most));
    Verdicts.reserve(size_t(most));
    TShapeStream stream;
    stream.SetQuiet(quiet);
    QStringList failures;
    stream.OnRecord = [&](const TShapedRecord &r) {
        Shapes.push_back(r.Shape);
        Lines.push_back(r.Event.LineNo());
        Verdicts.push_back(ReviewRead ? matcher.Match(r.Event) : TVerdict::None);
        if (keepEvents)
            Events.push_back(r.Event);
        if (r.Failure)
            failures << QStringLiteral("Record %1: ").arg(r.Event.Index() + 1) + *r.Failure;
    };
    Loaded = stream.Run(file, Failure);
    Opened = stream.List().DataFile()->IsOpen();
    if (Opened && ReviewRead)
        matcher.Finish(stream.List().Count(), Warnings);
    Warnings << failures;
    return Loaded && ReviewRead;
}

std::vector<TTrainingRow> TShapedLog::TrainingRows() const
{
    std::vector<TTrainingRow> rows;
    for (size_t i = 0; i < Shapes.size(); ++i)
        if (TVerdictModel::ClassOf(Verdicts[i]) >= 0)
            rows.push_back(TTrainingRow{Shapes[i], Verdicts[i]});
    return rows;
}

const char *CounterCallText(const TTraceShape &shape)
{
    const int c = shape.Value[TTraceShape::Counter];
    return c == 0 ? "up" : c == 1 ? "down" : "not-fish";
}
