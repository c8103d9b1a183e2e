#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class TEventList;

// A reviewer's call on one event after looking at its trace.
enum class TVerdict : unsigned char { None, Up, Down, NotFish, Unsure };

// "up", "down", "not-fish", "unsure"; empty for None.
QString VerdictText(TVerdict verdict);
// False for any other text (None is never parsed).
bool ParseVerdict(const QString &text, TVerdict &verdict);

// One row of a review file as it stands; the verdict is kept as text so a row this
// version does not understand survives a rewrite.
struct TReviewRow {
    qint64 Record = 0; // 1-based record number
    qint64 Line = 0;   // line of the record's start record, to catch a review of another log
    QString Verdict;
    QString Note;
};

// The verdicts kept beside a log in LOG.review.csv: CSV with the header
// record,line,verdict,note, UTF-8, CR LF. The log itself is never touched.
class TReviewFile {
public:
    static QString PathFor(const QString &logFile) { return logFile + QStringLiteral(".review.csv"); }
    static const char *Header() { return "record,line,verdict,note"; }

    // Reads path. A missing file is an empty review. Rows that cannot be used are left
    // out with a warning each. False when the file exists but cannot be taken as a review
    // at all (unreadable, wrong header, broken quoting): its reason is the last warning.
    bool Read(const QString &path, QStringList &warnings);
    bool Parse(const QByteArray &bytes, QStringList &warnings);

    // Every row read was kept: rewriting the file loses nothing.
    bool Intact() const { return FIntact; }
    const std::vector<TReviewRow> &Rows() const { return FRows; }

    // Replaces every row of record with one row; the note stays as it was when none is given.
    void Set(qint64 record, qint64 line, TVerdict verdict, const QString *note = nullptr);
    // False when record had no row.
    bool Clear(qint64 record);

    // The whole file, rows sorted by record (rows of one record in their order).
    QByteArray ToCsv() const;
    // Written to a temporary file beside path and renamed; throws Exception on failure.
    void Write(const QString &path) const;

    // The verdict of each event of list by index (None where there is none). A row whose
    // record is not in the list, whose line is not that record's, or whose verdict is
    // unknown is not applied, with a warning; of two rows for one record the later holds.
    std::vector<TVerdict> Apply(const TEventList &list, QStringList &warnings) const;

private:
    std::vector<TReviewRow> FRows;
    bool FIntact = true;
};

class TEvent;

// TReviewFile::Apply for events that come one at a time in record order (a streaming
// pass): the same verdicts and the same warnings, in the same order.
class TVerdictMatcher {
public:
    explicit TVerdictMatcher(const TReviewFile &review);
    // The verdict of event e, the next record (e.Index() + 1).
    TVerdict Match(const TEvent &e);
    // After the last event: count events in all. Appends the warnings in row order.
    void Finish(int count, QStringList &warnings);

private:
    const std::vector<TReviewRow> &FRows;
    std::vector<std::pair<qint64, int>> FOrder; // (record, row), sorted
    size_t FNext = 0;
    std::vector<std::pair<int, QString>> FWarnings; // (row, text)
};
