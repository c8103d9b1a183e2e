#include "RecordPicture.h"

#include <QColor>

TRecordPicture::TRecordPicture() : Picture(&List)
{
    for (int n = 1; n <= 4; ++n)
        Picture.SetSeries(n, &Series[size_t(n - 1)]);
    Picture.RecordMark = [this](int index, QString &text, QColor &colour) {
        const TVerdict v = index >= 0 && size_t(index) < FVerdicts.size() ? FVerdicts[size_t(index)] : TVerdict::None;
        if (v == TVerdict::None)
            return false;
        text = VerdictCaption(v);
        colour = QColor(QRgb(VerdictColour(v)));
        return true;
    };
}

void TRecordPicture::ReadVerdicts(const QString &logFile)
{
    FVerdicts.clear();
    TReviewFile review;
    QStringList warnings;
    if (review.Read(TReviewFile::PathFor(logFile), warnings))
        FVerdicts = review.Apply(List, warnings);
}

void TRecordPicture::ShowRecord(int index)
{
    LoadRecordSeries(List, index, {&Series[0], &Series[1], &Series[2], &Series[3]});
}
