#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TEventList;

// A reviewer's call on one event after looking at its trace.
enum class TVerdict : unsigned char { None, Up, Down, NotFish, Unsure };

// "up", "down", "not-fish", "unsure"; empty for None.
QString VerdictText(TVerdict verdict);
// False for any other text (None is never parsed).
bool ParseVerdict(const QString &text, TVerdict &verdict);
// A record or line number of a review file's row: digits only, 18 at the most, above 0.
bool ParseReviewNumber(const QByteArray &text, qint64 &value);
// What the picture and the strip say of a verdict: "Reviewed: Up" ...; empty for None.
QString VerdictCaption(TVerdict verdict);
// The colour of a verdict's mark as 0xRRGGBB; black for None.
unsigned VerdictColour(TVerdict verdict);

// When a verdict was given, as the review file spells it. The usual spelling,
// 2026-12-25T10:51:35+00:00, is packed into the object itself, so a million rows do not
// cost a million heap strings; any other text is kept exactly as it was read.
class TReviewTime {
public:
    TReviewTime() = default;
    TReviewTime(const QString &text); // implicit: a row's time is set from its text
    TReviewTime(const TReviewTime &other);
    TReviewTime(TReviewTime &&other) noexcept : FBits(other.FBits) { other.FBits = 0; }
    TReviewTime &operator=(const TReviewTime &other);
    TReviewTime &operator=(TReviewTime &&other) noexcept;
    ~TReviewTime() { Release(); }

    static TReviewTime FromUtf8(const QByteArray &field);
    QString Text() const;
    operator QString() const { return Text(); }
    bool IsEmpty() const { return FBits == 0; }
    // True when the text was packed (tests use it to check the common case costs nothing).
    bool IsPacked() const { return (FBits & PackedBit) != 0; }
    friend bool operator==(const TReviewTime &a, const TReviewTime &b) { return a.Text() == b.Text(); }

private:
    static constexpr quint64 PackedBit = quint64(1) << 63;
    static bool Pack(const char *text, qsizetype size, quint64 &bits);
    void Release();
    // 0: empty; PackedBit set: the fields; otherwise a QString* that this object owns.
    quint64 FBits = 0;
};

// One row of a review file as it stands; the verdict is kept as text so a row this
// version does not understand survives a rewrite.
struct TReviewRow {
    qint64 Record = 0; // 1-based record number
    qint64 Line = 0;   // line of the record's start record, to catch a review of another log
    QString Verdict;
    QString Note;
    QString Species;
    QString Reviewer;           // who gave the verdict, as the account name or VARLUNE_REVIEWER
    TReviewTime Time;           // when, ISO 8601 with the offset: 2026-12-25T10:51:35+00:00
    std::vector<QString> Extra; // the columns this version does not know, as in ExtraColumns
};

// The verdicts kept beside a log in LOG.review.csv: CSV (RFC 4180), UTF-8, CR LF. Columns
// are taken by the names in the header line: record, line and verdict are needed; note,
// species, reviewer and time may be missing (files of earlier versions have
// record,line,verdict,note) and read as empty; other columns are kept as they are. The file
// is written with the header record,line,verdict,note,species,reviewer,time and then any
// other columns it had. The log itself is never touched.
class TReviewFile {
public:
    static QString PathFor(const QString &logFile) { return logFile + QStringLiteral(".review.csv"); }
    static const char *Header() { return "record,line,verdict,note,species,reviewer,time"; }
    // Larger files are refused, so that memory stays bounded on any input.
    static constexpr qint64 MaxBytes = qint64(64) << 20;
    static constexpr size_t MaxRows = 1'000'000;

    // Reads path. A missing file is an empty review. Rows that cannot be used are left
    // out with a warning each. False when the file exists but cannot be taken as a review
    // at all (not a regular file, too big, unreadable, no record, line or verdict column,
    // broken quoting): its reason is the last warning.
    bool Read(const QString &path, QStringList &warnings);
    bool Parse(const QByteArray &bytes, QStringList &warnings);

    // Every row read was kept: rewriting the file loses nothing.
    bool Intact() const { return FIntact; }
    const std::vector<TReviewRow> &Rows() const { return FRows; }
    const QStringList &ExtraColumns() const { return FExtraColumns; }
    // The last row of record, or null.
    const TReviewRow *RowOf(qint64 record) const;

    // Replaces every row of record with one row; the note and species stay as they were
    // when none is given, reviewer and time are the new row's.
    void Set(qint64 record, qint64 line, TVerdict verdict, const QString *note = nullptr,
             const QString *species = nullptr, const QString &reviewer = QString(), const QString &time = QString());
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
    // The row that Apply takes for each event, by index (-1: none): into Rows().
    std::vector<int> RowIndexes(const TEventList &list) const;
    // Apply and RowIndexes brought up to this review from old, which verdicts and rows
    // were made from: only the records of rows of either file are touched, so a verdict
    // costs the same at any log size. The warnings are those of Apply.
    void ApplyChange(const TEventList &list, const TReviewFile &old, std::vector<TVerdict> &verdicts,
                     std::vector<int> &rows, QStringList &warnings) const;

private:
    // Parse; with discard, the pages of bytes already parsed are given back to the system
    // as it goes (they read as zeros after): only for bytes the caller holds alone and
    // drops afterwards.
    bool ParseBytes(const QByteArray &bytes, QStringList &warnings, bool discard);

    std::vector<TReviewRow> FRows;
    QStringList FExtraColumns;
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

// Splits RFC 4180 text into records of fields and hands each to record(fields, line),
// line being where the record starts (from 1); record returns false to stop. A record
// ends at CR LF, or at a lone LF (files edited by hand); CR LF inside quotes is part of
// the field. False on a quote that is never closed or text after a closing quote, with
// the line where it went wrong and the reason.
bool SplitCsv(const QByteArray &bytes, const std::function<bool(std::vector<QByteArray> &, qint64)> &record,
              qint64 &errorLine, QString &reason);
// One CSV field as written: quoted when it holds a comma, a quote, a line break or
// blanks at either end.
void AppendCsvField(QByteArray &out, const QString &text);
