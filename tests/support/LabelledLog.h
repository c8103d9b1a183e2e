#pragma once

// Labelled logs of the generator with review files that give the truth as verdicts: what
// the tests of suggested verdicts learn from.
#include "LogGenerator.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <map>

inline QList<QList<QByteArray>> Table(const QByteArray &csv)
{
    QList<QList<QByteArray>> rows;
    for (const QByteArray &line : csv.split('\n'))
        if (!line.isEmpty())
            rows.append(line.split(','));
    return rows;
}

inline QByteArray ReviewRow(qint64 record, qint64 line, const QByteArray &verdict)
{
    return QByteArray::number(record) + ',' + QByteArray::number(line) + ',' + verdict
           + ",,,tester,2027-01-01T00:00:00+00:00\r\n";
}

// A labelled log and its truth (record -> truth, line, counter's call), with a review
// file that gives the truth as the verdict of every step-th record.
struct TLabelled {
    QString Log;
    std::map<int, QList<QByteArray>> Truth; // record: line, truth, shape, counter
};

// folder: a folder of files ("STATION/") to write them in.
inline TLabelled Labelled(TestFiles &files, int events, std::uint64_t seed, int step, int kinds = 3,
                          const QString &folder = {})
{
    TLabelled l;
    if (!folder.isEmpty())
        QDir().mkpath(files.Path(folder));
    l.Log = files.Path(folder + QStringLiteral("lab%1.lg2").arg(seed));
    TLogGenOptions o;
    o.Seed = seed;
    o.TargetEvents = events;
    o.Labelled = true;
    const TLogGenSummary s = GenerateLogFile(o, l.Log.toStdString());
    const QString truth = l.Log + QStringLiteral(".truth.csv");
    WriteTruthFile(s, truth.toStdString());
    QByteArray review = "record,line,verdict,note,species,reviewer,time\r\n";
    const QList<QList<QByteArray>> rows = Table(ReadAll(truth));
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const int record = rows[i][0].toInt();
        l.Truth[record] = rows[i].mid(1);
        const bool wanted = kinds == 3 || rows[i][2] == "up";
        if (step > 0 && record % step == 0 && wanted)
            review += ReviewRow(record, rows[i][1].toLongLong(), rows[i][2]);
    }
    files.Write(folder + QFileInfo(l.Log).fileName() + QStringLiteral(".review.csv"), review);
    return l;
}
