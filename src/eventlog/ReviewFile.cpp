#include "ReviewFile.h"

#include "EventList.h"
#include "platform/Exception.h"
#include "platform/OutputFile.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>

namespace {
struct TVerdictName {
    TVerdict Verdict;
    const char *Text;
};
constexpr TVerdictName kVerdicts[] = {
    {TVerdict::Up, "up"}, {TVerdict::Down, "down"}, {TVerdict::NotFish, "not-fish"}, {TVerdict::Unsure, "unsure"}};

// Splits RFC 4180 text into records of fields. A record ends at CR LF, or at a lone LF
// (files edited by hand); CR LF inside quotes is part of the field. False on a quote that
// is never closed or text after a closing quote; line is then where it went wrong.
bool SplitCsv(const QByteArray &bytes, std::vector<std::vector<QByteArray>> &records, std::vector<qint64> &lines,
              qint64 &line, QString &reason)
{
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    line = 1;
    if (n >= 3 && p[0] == '\xEF' && p[1] == '\xBB' && p[2] == '\xBF')
        i = 3;
    std::vector<QByteArray> record;
    QByteArray field;
    qint64 recordLine = line;
    bool fieldStarted = false;
    auto endRecord = [&] {
        record.push_back(field);
        records.push_back(std::move(record));
        lines.push_back(recordLine);
        record.clear();
        field.clear();
        fieldStarted = false;
    };
    while (i < n) {
        const char c = p[i];
        if (c == '"' && !fieldStarted && field.isEmpty()) {
            const qint64 opened = line;
            ++i;
            for (;;) {
                if (i >= n) {
                    line = opened;
                    reason = QStringLiteral("a quoted field is never closed");
                    return false;
                }
                if (p[i] == '"') {
                    if (i + 1 < n && p[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (p[i] == '\n')
                    ++line;
                field += p[i++];
            }
            fieldStarted = true;
            if (i < n && p[i] != ',' && p[i] != '\r' && p[i] != '\n') {
                reason = QStringLiteral("text after a closing quote");
                return false;
            }
            continue;
        }
        if (c == ',') {
            record.push_back(field);
            field.clear();
            fieldStarted = false;
            ++i;
            continue;
        }
        if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            endRecord();
            i += 2;
            recordLine = ++line;
            continue;
        }
        if (c == '\n') {
            endRecord();
            ++i;
            recordLine = ++line;
            continue;
        }
        if (c == '"') {
            reason = QStringLiteral("a quote inside a field that is not quoted");
            return false;
        }
        field += c;
        fieldStarted = true;
        ++i;
    }
    if (fieldStarted || !record.empty())
        endRecord();
    return true;
}

bool ParsePositive(const QByteArray &text, qint64 &value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    value = text.toLongLong();
    return value > 0;
}

void AppendField(QByteArray &out, const QString &text)
{
    const QByteArray b = text.toUtf8();
    const bool quote = b.contains(',') || b.contains('"') || b.contains('\r') || b.contains('\n')
                       || (!b.isEmpty() && (b.front() == ' ' || b.back() == ' '));
    if (!quote) {
        out += b;
        return;
    }
    out += '"';
    for (const char c : b) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}
} // namespace

QString VerdictText(TVerdict verdict)
{
    for (const TVerdictName &v : kVerdicts)
        if (v.Verdict == verdict)
            return QString::fromLatin1(v.Text);
    return QString();
}

bool ParseVerdict(const QString &text, TVerdict &verdict)
{
    for (const TVerdictName &v : kVerdicts)
        if (text == QLatin1String(v.Text)) {
            verdict = v.Verdict;
            return true;
        }
    return false;
}

bool TReviewFile::Read(const QString &path, QStringList &warnings)
{
    FRows.clear();
    FIntact = true;
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        FIntact = false;
        warnings << QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        FIntact = false;
        warnings << QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    QStringList own;
    const bool ok = Parse(bytes, own);
    for (const QString &w : own)
        warnings << path + QStringLiteral(": ") + w;
    return ok;
}

bool TReviewFile::Parse(const QByteArray &bytes, QStringList &warnings)
{
    FRows.clear();
    FIntact = true;
    if (bytes.isEmpty())
        return true;
    std::vector<std::vector<QByteArray>> records;
    std::vector<qint64> lines;
    qint64 errorLine = 0;
    QString reason;
    if (!SplitCsv(bytes, records, lines, errorLine, reason)) {
        FIntact = false;
        warnings << QStringLiteral("line %1: %2; the review is not used").arg(errorLine).arg(reason);
        return false;
    }
    if (records.empty() || records[0].size() != 4 || records[0][0] != "record" || records[0][1] != "line"
        || records[0][2] != "verdict" || records[0][3] != "note") {
        FIntact = false;
        warnings << QStringLiteral("line 1: the header is not %1; the review is not used")
                        .arg(QString::fromLatin1(Header()));
        return false;
    }
    for (size_t r = 1; r < records.size(); ++r) {
        const std::vector<QByteArray> &f = records[r];
        if (f.size() == 1 && f[0].isEmpty())
            continue; // a blank line
        TReviewRow row;
        if (f.size() != 4) {
            FIntact = false;
            warnings << QStringLiteral("line %1: %2 fields instead of 4; row ignored").arg(lines[r]).arg(f.size());
            continue;
        }
        if (!ParsePositive(f[0], row.Record) || !ParsePositive(f[1], row.Line)) {
            FIntact = false;
            warnings
                << QStringLiteral("line %1: the record and line must be numbers from 1; row ignored").arg(lines[r]);
            continue;
        }
        row.Verdict = QString::fromUtf8(f[2]);
        row.Note = QString::fromUtf8(f[3]);
        FRows.push_back(std::move(row));
    }
    return true;
}

void TReviewFile::Set(qint64 record, qint64 line, TVerdict verdict, const QString *note)
{
    QString keep;
    for (const TReviewRow &r : FRows)
        if (r.Record == record)
            keep = r.Note;
    Clear(record);
    TReviewRow row;
    row.Record = record;
    row.Line = line;
    row.Verdict = VerdictText(verdict);
    row.Note = note ? *note : keep;
    FRows.push_back(std::move(row));
}

bool TReviewFile::Clear(qint64 record)
{
    const auto end =
        std::remove_if(FRows.begin(), FRows.end(), [&](const TReviewRow &r) { return r.Record == record; });
    const bool found = end != FRows.end();
    FRows.erase(end, FRows.end());
    return found;
}

QByteArray TReviewFile::ToCsv() const
{
    std::vector<const TReviewRow *> sorted;
    sorted.reserve(FRows.size());
    for (const TReviewRow &r : FRows)
        sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TReviewRow *a, const TReviewRow *b) { return a->Record < b->Record; });
    QByteArray out(Header());
    out += "\r\n";
    for (const TReviewRow *r : sorted) {
        out += QByteArray::number(r->Record);
        out += ',';
        out += QByteArray::number(r->Line);
        out += ',';
        AppendField(out, r->Verdict);
        out += ',';
        AppendField(out, r->Note);
        out += "\r\n";
    }
    return out;
}

void TReviewFile::Write(const QString &path) const
{
    const QByteArray bytes = ToCsv();
    WriteOutputFile(path, [&](QIODevice &out) {
        if (out.write(bytes) != bytes.size())
            throw Exception(QStringLiteral("Unable to write %1: %2").arg(path, out.errorString()));
    });
}

std::vector<TVerdict> TReviewFile::Apply(const TEventList &list, QStringList &warnings) const
{
    std::vector<TVerdict> verdicts(size_t(list.Count()), TVerdict::None);
    TVerdictMatcher matcher(*this);
    for (int i = 0; i < list.Count(); ++i)
        verdicts[size_t(i)] = matcher.Match(*list.Event(i));
    matcher.Finish(list.Count(), warnings);
    return verdicts;
}

TVerdictMatcher::TVerdictMatcher(const TReviewFile &review) : FRows(review.Rows())
{
    FOrder.reserve(FRows.size());
    for (size_t r = 0; r < FRows.size(); ++r)
        FOrder.emplace_back(FRows[r].Record, int(r));
    std::sort(FOrder.begin(), FOrder.end());
}

TVerdict TVerdictMatcher::Match(const TEvent &e)
{
    const qint64 record = qint64(e.Index()) + 1;
    while (FNext < FOrder.size() && FOrder[FNext].first < record)
        ++FNext;
    TVerdict verdict = TVerdict::None;
    bool seen = false;
    for (; FNext < FOrder.size() && FOrder[FNext].first == record; ++FNext) {
        const int row = FOrder[FNext].second;
        const TReviewRow &r = FRows[size_t(row)];
        if (e.LineNo() != r.Line) {
            FWarnings.emplace_back(row, QStringLiteral("record %1 starts at line %2 of the log, not line %3; its "
                                                       "verdict is not used")
                                            .arg(r.Record)
                                            .arg(e.LineNo())
                                            .arg(r.Line));
            continue;
        }
        TVerdict v;
        if (!ParseVerdict(r.Verdict, v)) {
            FWarnings.emplace_back(
                row, QStringLiteral("record %1: unknown verdict '%2'; not used").arg(r.Record).arg(r.Verdict));
            continue;
        }
        if (seen)
            FWarnings.emplace_back(
                row, QStringLiteral("record %1 has more than one verdict; the last one holds").arg(r.Record));
        seen = true;
        verdict = v;
    }
    return verdict;
}

void TVerdictMatcher::Finish(int count, QStringList &warnings)
{
    for (; FNext < FOrder.size(); ++FNext)
        if (FOrder[FNext].first > count)
            FWarnings.emplace_back(FOrder[FNext].second,
                                   QStringLiteral("record %1 is not in the log (%2 records); its verdict is not used")
                                       .arg(FOrder[FNext].first)
                                       .arg(count));
    std::stable_sort(FWarnings.begin(), FWarnings.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &w : FWarnings)
        warnings << w.second;
    FWarnings.clear();
}
