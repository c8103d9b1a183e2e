#include "ReviewFile.h"

#include "eventlog/EventList.h"
#include "platform/Exception.h"
#include "platform/OutputFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QIODevice>
#include <QStringDecoder>
#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// QString::fromUtf8 drops a byte order mark at the start; inside a CSV field it is the
// field's own text (a column named "\uFEFFrecord" is not the record column).
QString FieldText(const QByteArray &field)
{
    if (!field.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(field);
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(field);
}

// Field layout of a packed time: year 14 bits, month 4, day 5, hour 5, minute 6, second 6,
// offset sign 1, offset hours 5, offset minutes 6 (52 bits), below the packed flag.
constexpr int TimeShapeSize = 25; // 2026-12-25T10:51:35+00:00

bool Digits(const char *p, int count, int &value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}
} // namespace

bool TReviewTime::Pack(const char *t, qsizetype size, quint64 &bits)
{
    if (size != TimeShapeSize || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':'
        || (t[19] != '+' && t[19] != '-') || t[22] != ':')
        return false;
    int year, month, day, hour, minute, second, offHours, offMinutes;
    if (!Digits(t, 4, year) || !Digits(t + 5, 2, month) || !Digits(t + 8, 2, day) || !Digits(t + 11, 2, hour)
        || !Digits(t + 14, 2, minute) || !Digits(t + 17, 2, second) || !Digits(t + 20, 2, offHours)
        || !Digits(t + 23, 2, offMinutes))
        return false;
    // Only values the fields can hold are packed; the rest keep their text, so every
    // spelling reads back exactly as it was.
    if (month > 15 || day > 31 || hour > 31 || minute > 63 || second > 63 || offHours > 31 || offMinutes > 63)
        return false;
    quint64 b = quint64(year);
    b = (b << 4) | quint64(month);
    b = (b << 5) | quint64(day);
    b = (b << 5) | quint64(hour);
    b = (b << 6) | quint64(minute);
    b = (b << 6) | quint64(second);
    b = (b << 1) | quint64(t[19] == '-');
    b = (b << 5) | quint64(offHours);
    b = (b << 6) | quint64(offMinutes);
    bits = b | PackedBit;
    return true;
}

TReviewTime::TReviewTime(const QString &text)
{
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() == TimeShapeSize && Pack(bytes.constData(), bytes.size(), FBits))
        return;
    FBits = quint64(reinterpret_cast<quintptr>(new QString(text)));
}

TReviewTime TReviewTime::FromUtf8(const QByteArray &field)
{
    TReviewTime time;
    if (field.isEmpty() || Pack(field.constData(), field.size(), time.FBits))
        return time;
    time.FBits = quint64(reinterpret_cast<quintptr>(new QString(FieldText(field))));
    return time;
}

TReviewTime::TReviewTime(const TReviewTime &other) : FBits(other.FBits)
{
    if (FBits != 0 && !IsPacked())
        FBits = quint64(reinterpret_cast<quintptr>(new QString(*reinterpret_cast<const QString *>(other.FBits))));
}

TReviewTime &TReviewTime::operator=(const TReviewTime &other)
{
    if (this != &other) {
        TReviewTime copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TReviewTime &TReviewTime::operator=(TReviewTime &&other) noexcept
{
    if (this != &other) {
        Release();
        FBits = other.FBits;
        other.FBits = 0;
    }
    return *this;
}

void TReviewTime::Release()
{
    if (FBits != 0 && !IsPacked())
        delete reinterpret_cast<QString *>(FBits);
    FBits = 0;
}

QString TReviewTime::Text() const
{
    if (FBits == 0)
        return QString();
    if (!IsPacked())
        return *reinterpret_cast<const QString *>(FBits);
    quint64 b = FBits;
    const int offMinutes = int(b & 63);
    b >>= 6;
    const int offHours = int(b & 31);
    b >>= 5;
    const bool west = (b & 1) != 0;
    b >>= 1;
    const int second = int(b & 63);
    b >>= 6;
    const int minute = int(b & 63);
    b >>= 6;
    const int hour = int(b & 31);
    b >>= 5;
    const int day = int(b & 31);
    b >>= 5;
    const int month = int(b & 15);
    b >>= 4;
    const int year = int(b & 0x3FFF);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", year, month, day, hour, minute, second,
                             west ? '-' : '+', offHours, offMinutes);
}

namespace {
struct TVerdictName {
    TVerdict Verdict;
    const char *Text;
};
constexpr TVerdictName kVerdicts[] = {
    {TVerdict::Up, "up"}, {TVerdict::Down, "down"}, {TVerdict::NotFish, "not-fish"}, {TVerdict::Unsure, "unsure"}};

} // namespace

bool SplitCsv(const QByteArray &bytes, const std::function<bool(std::vector<QByteArray> &, qint64)> &onRecord,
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
    bool go = true;
    auto endRecord = [&] {
        record.push_back(field);
        go = onRecord(record, recordLine);
        record.clear();
        field.clear();
        fieldStarted = false;
    };
    while (i < n && go) {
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
    if (go && (fieldStarted || !record.empty()))
        endRecord();
    return true;
}

bool ParseReviewNumber(const QByteArray &text, qint64 &value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    value = text.toLongLong();
    return value > 0;
}

namespace {
// The columns this version knows, in the order it writes them.
enum TColumn { ColRecord, ColLine, ColVerdict, ColNote, ColSpecies, ColReviewer, ColTime, KnownColumns };
constexpr const char *kColumnNames[KnownColumns] = {"record", "line", "verdict", "note", "species", "reviewer", "time"};
} // namespace

void AppendCsvField(QByteArray &out, const QString &text)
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

QString VerdictCaption(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Up:
        return QStringLiteral("Reviewed: Up");
    case TVerdict::Down:
        return QStringLiteral("Reviewed: Down");
    case TVerdict::NotFish:
        return QStringLiteral("Reviewed: Not fish");
    case TVerdict::Unsure:
        return QStringLiteral("Reviewed: Unsure");
    default:
        return QString();
    }
}

unsigned VerdictColour(TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Up:
        return 0x008c00;
    case TVerdict::Down:
        return 0x8000a0;
    case TVerdict::NotFish:
        return 0x6e6e6e;
    case TVerdict::Unsure:
        return 0xe67800;
    default:
        return 0x000000;
    }
}

bool TReviewFile::Read(const QString &path, QStringList &warnings)
{
    FRows.clear();
    FExtraColumns.clear();
    FIntact = true;
    QByteArray bytes;
    QString failure;
    switch (ReadRegularFile(path, MaxBytes, bytes, failure)) {
    case TRegularRead::Missing:
        return true;
    case TRegularRead::Read:
        break;
    case TRegularRead::TooBig:
        FIntact = false;
        warnings << failure + QStringLiteral("; a review file may hold 64 MiB at most, so it is not used");
        return false;
    default:
        FIntact = false;
        warnings << failure;
        return false;
    }
    QStringList own;
    bytes.detach(); // its pages are handed back while parsing: they must be this reader's alone
    const bool ok = ParseBytes(bytes, own, true);
    for (const QString &w : own)
        warnings << path + QStringLiteral(": ") + w;
    return ok;
}

bool TReviewFile::Parse(const QByteArray &bytes, QStringList &warnings)
{
    return ParseBytes(bytes, warnings, false);
}

namespace {
// The end of the piece of CSV that starts at from: just after the first line end outside
// quotes at least size bytes on (or the end). A piece never ends before a byte order
// mark, which SplitCsv would take for the file's own.
qsizetype PieceEnd(const char *p, qsizetype n, qsizetype from, qsizetype size)
{
    bool quoted = false;
    for (qsizetype i = from; i < n; ++i) {
        if (p[i] == '"')
            quoted = !quoted;
        else if (p[i] == '\n' && !quoted && i + 1 - from >= size && (i + 1 >= n || p[i + 1] != '\xEF'))
            return i + 1;
    }
    return n;
}
} // namespace

bool TReviewFile::ParseBytes(const QByteArray &bytes, QStringList &warnings, bool discard)
{
    FRows.clear();
    FExtraColumns.clear();
    FIntact = true;
    if (bytes.isEmpty())
        return true;
    // Where each field of a row goes: a known column, or Extra[index - KnownColumns].
    std::vector<int> fieldColumns;
    // One row per line at most: reserved once, the rows are not copied while they grow.
    FRows.reserve(std::min<size_t>(MaxRows, size_t(bytes.count('\n')) + 1));
    // Fields repeat (a few verdicts, one reviewer, empty notes): a value met in the last
    // rows of its column is shared, not stored again for every row.
    struct TRecent {
        QByteArray Bytes[4];
        QString Text[4];
        int Next = 0;
    };
    std::vector<TRecent> recent;
    auto text = [&](size_t column, const QByteArray &field) {
        if (field.isEmpty())
            return QString();
        if (recent.size() <= column)
            recent.resize(column + 1);
        TRecent &r = recent[column];
        for (int k = 0; k < 4; ++k)
            if (r.Bytes[k] == field)
                return r.Text[k];
        const int k = r.Next;
        r.Next = (k + 1) % 4;
        r.Bytes[k] = field;
        r.Text[k] = FieldText(field);
        return r.Text[k];
    };
    QString headerFault;
    bool tooMany = false;
    auto onRecord = [&](std::vector<QByteArray> &f, qint64 line) {
        if (fieldColumns.empty()) {
            int known[KnownColumns];
            std::fill(std::begin(known), std::end(known), -1);
            for (size_t c = 0; c < f.size(); ++c) {
                int slot = -1;
                for (int k = 0; k < KnownColumns; ++k)
                    if (f[c] == kColumnNames[k])
                        slot = k;
                const QString name = FieldText(f[c]);
                if (slot < 0) {
                    if (FExtraColumns.contains(name)) {
                        headerFault = QStringLiteral("the column %1 is named twice").arg(name);
                        return false;
                    }
                    slot = KnownColumns + int(FExtraColumns.size());
                    FExtraColumns << name;
                } else if (known[slot] >= 0) {
                    headerFault = QStringLiteral("the column %1 is named twice").arg(name);
                    return false;
                } else {
                    known[slot] = int(c);
                }
                fieldColumns.push_back(slot);
            }
            for (int k : {ColRecord, ColLine, ColVerdict})
                if (known[k] < 0) {
                    headerFault = QStringLiteral("the header has no %1 column (it needs record, line and verdict)")
                                      .arg(QString::fromLatin1(kColumnNames[k]));
                    return false;
                }
            return true;
        }
        if (f.size() == 1 && f[0].isEmpty())
            return true; // a blank line
        if (f.size() != fieldColumns.size()) {
            FIntact = false;
            warnings << QStringLiteral("line %1: %2 fields instead of %3; row ignored")
                            .arg(line)
                            .arg(f.size())
                            .arg(fieldColumns.size());
            return true;
        }
        if (FRows.size() >= MaxRows) {
            tooMany = true;
            return false;
        }
        TReviewRow row;
        row.Extra.resize(size_t(FExtraColumns.size()));
        bool numbers = true;
        for (size_t c = 0; c < f.size(); ++c) {
            switch (fieldColumns[c]) {
            case ColRecord:
                numbers = numbers && ParseReviewNumber(f[c], row.Record);
                break;
            case ColLine:
                numbers = numbers && ParseReviewNumber(f[c], row.Line);
                break;
            case ColVerdict:
                row.Verdict = text(c, f[c]);
                break;
            case ColNote:
                row.Note = text(c, f[c]);
                break;
            case ColSpecies:
                row.Species = text(c, f[c]);
                break;
            case ColReviewer:
                row.Reviewer = text(c, f[c]);
                break;
            case ColTime:
                row.Time = TReviewTime::FromUtf8(f[c]);
                break;
            default:
                row.Extra[size_t(fieldColumns[c] - KnownColumns)] = text(c, f[c]);
                break;
            }
        }
        if (!numbers) {
            FIntact = false;
            warnings << QStringLiteral("line %1: the record and line must be numbers from 1; row ignored").arg(line);
            return true;
        }
        FRows.push_back(std::move(row));
        return true;
    };
    // The text is split a few MiB at a time; when the bytes are this reader's own, the
    // pages already split are handed back, so the text and all its rows are never held
    // at once.
    constexpr qsizetype kPiece = qsizetype(4) << 20;
    const qsizetype pageSize = qsizetype(sysconf(_SC_PAGESIZE));
    const char *const p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype from = 0;
    qsizetype released = 0;
    qint64 linesBefore = 0;
    qint64 errorLine = 0;
    QString reason;
    bool split = true;
    while (from < n && split && headerFault.isEmpty() && !tooMany) {
        const qsizetype to = PieceEnd(p, n, from, kPiece);
        const QByteArray piece = QByteArray::fromRawData(p + from, to - from);
        const qint64 base = linesBefore;
        auto onPieceRecord = [&](std::vector<QByteArray> &f, qint64 line) { return onRecord(f, base + line); };
        split = SplitCsv(piece, onPieceRecord, errorLine, reason);
        errorLine += base;
        linesBefore += std::count(p + from, p + to, '\n');
        from = to;
        if (discard) {
            const quintptr start = (quintptr(p + released) + quintptr(pageSize) - 1) & ~quintptr(pageSize - 1);
            const quintptr end = quintptr(p + from) & ~quintptr(pageSize - 1);
            if (end > start)
                ::madvise(reinterpret_cast<void *>(start), size_t(end - start), MADV_DONTNEED);
            released = from;
        }
    }
    if (!split || !headerFault.isEmpty() || tooMany || fieldColumns.empty()) {
        FIntact = false;
        FRows.clear();
        FExtraColumns.clear();
        if (!split)
            warnings << QStringLiteral("line %1: %2; the review is not used").arg(errorLine).arg(reason);
        else if (tooMany)
            warnings << QStringLiteral("more than %1 rows; the review is not used").arg(MaxRows);
        else
            warnings << QStringLiteral("line 1: %1; the review is not used")
                            .arg(headerFault.isEmpty() ? QStringLiteral("no header") : headerFault);
        return false;
    }
    return true;
}

const TReviewRow *TReviewFile::RowOf(qint64 record) const
{
    for (auto it = FRows.rbegin(); it != FRows.rend(); ++it)
        if (it->Record == record)
            return &*it;
    return nullptr;
}

void TReviewFile::Set(qint64 record, qint64 line, TVerdict verdict, const QString *note, const QString *species,
                      const QString &reviewer, const QString &time)
{
    TReviewRow row;
    row.Extra.resize(size_t(FExtraColumns.size()));
    if (const TReviewRow *old = RowOf(record)) {
        row.Note = old->Note;
        row.Species = old->Species;
        row.Extra = old->Extra;
    }
    Clear(record);
    row.Record = record;
    row.Line = line;
    row.Verdict = VerdictText(verdict);
    if (note)
        row.Note = *note;
    if (species)
        row.Species = *species;
    row.Reviewer = reviewer;
    row.Time = time;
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
    for (const QString &name : FExtraColumns) {
        out += ',';
        AppendCsvField(out, name);
    }
    out += "\r\n";
    for (const TReviewRow *r : sorted) {
        out += QByteArray::number(r->Record);
        out += ',';
        out += QByteArray::number(r->Line);
        for (const QString *text : {&r->Verdict, &r->Note, &r->Species, &r->Reviewer}) {
            out += ',';
            AppendCsvField(out, *text);
        }
        out += ',';
        AppendCsvField(out, r->Time.Text());
        for (qsizetype c = 0; c < FExtraColumns.size(); ++c) {
            out += ',';
            if (size_t(c) < r->Extra.size())
                AppendCsvField(out, r->Extra[size_t(c)]);
        }
        out += "\r\n";
    }
    return out;
}

void TReviewFile::Write(const QString &path) const
{
    // Only a regular file (or none) is replaced: the output seam would write into a FIFO.
    QString failure;
    if (!RegularOrMissing(path, failure))
        throw Exception(failure);
    const QByteArray bytes = ToCsv();
    WriteOutputFile(path, [&](QIODevice &out) {
        if (out.write(bytes) != bytes.size())
            throw Exception(QStringLiteral("Unable to write %1: %2").arg(path, out.errorString()));
    });
}

namespace {
void FillRowIndexes(const std::vector<TReviewRow> &rowsOfFile, const TEventList &list, std::vector<int> &rows)
{
    const std::vector<TReviewRow> &FRows = rowsOfFile;
    for (size_t k = 0; k < FRows.size(); ++k) {
        const TReviewRow &r = FRows[k];
        if (r.Record > list.Count() || list.Event(int(r.Record - 1))->LineNo() != r.Line)
            continue;
        TVerdict v = TVerdict::None;
        if (!r.Verdict.isEmpty() && !ParseVerdict(r.Verdict, v))
            continue;
        rows[size_t(r.Record - 1)] = int(k);
    }
}
} // namespace

std::vector<int> TReviewFile::RowIndexes(const TEventList &list) const
{
    std::vector<int> rows(size_t(list.Count()), -1);
    FillRowIndexes(FRows, list, rows);
    return rows;
}

void TReviewFile::ApplyChange(const TEventList &list, const TReviewFile &old, std::vector<TVerdict> &verdicts,
                              std::vector<int> &rows, QStringList &warnings) const
{
    const qint64 count = list.Count();
    verdicts.resize(size_t(count), TVerdict::None);
    rows.resize(size_t(count), -1);
    for (const TReviewRow &r : old.Rows())
        if (r.Record >= 1 && r.Record <= count) {
            verdicts[size_t(r.Record - 1)] = TVerdict::None;
            rows[size_t(r.Record - 1)] = -1;
        }
    std::vector<qint64> records;
    records.reserve(FRows.size());
    for (const TReviewRow &r : FRows)
        if (r.Record >= 1 && r.Record <= count)
            records.push_back(r.Record);
    std::sort(records.begin(), records.end());
    records.erase(std::unique(records.begin(), records.end()), records.end());
    TVerdictMatcher matcher(*this);
    for (const qint64 record : records)
        verdicts[size_t(record - 1)] = matcher.Match(*list.Event(int(record - 1)));
    matcher.Finish(int(count), warnings);
    FillRowIndexes(FRows, list, rows);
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
        // A row may hold a note or a species with no verdict yet.
        TVerdict v = TVerdict::None;
        if (!r.Verdict.isEmpty() && !ParseVerdict(r.Verdict, v)) {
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
