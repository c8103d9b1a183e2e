#include "ReviewStore.h"

#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/RegularFile.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<int> gLockWaitMs{10000};

// The history is read whole for undo: it grows with every change, so it may be larger
// than a review file, but not without end.
constexpr qint64 MaxHistoryBytes = qint64(256) << 20;
// Undo reaches back this many changes.
constexpr size_t MaxUndoDepth = 10000;

QString SystemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Opens (making it when missing) the regular file path with flags; throws failure (with
// the path and the system's reason) when it cannot, or the not-regular message when it is
// no regular file. st holds what fstat said.
int OpenRegularFile(const QString &path, int flags, struct stat &st, const QString &failure)
{
    const QByteArray name = FileNameBytes(path);
    const int fd = ::open(name.constData(), flags | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        throw Exception(failure.arg(path, SystemReason(errno)));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Exception(NotRegularMessage(path));
    }
    return fd;
}

// The exclusive lock on FILE.review.lock while it lives.
class TReviewLock {
public:
    TReviewLock(const QString &lockPath, const QString &reviewPath)
    {
        QString failure;
        // A FIFO or a device is never opened: opening one may block or act on the device.
        if (!RegularOrMissing(lockPath, failure))
            throw Exception(failure);
        struct stat st {};
        FFd = OpenRegularFile(lockPath, O_RDWR, st, QStringLiteral("%1 cannot be locked: %2"));
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + gLockWaitMs.load();
        for (;;) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            if (::fcntl(FFd, F_OFD_SETLK, &fl) == 0)
                return;
            const int err = errno;
            if (err != EAGAIN && err != EACCES && err != EINTR) {
                ::close(FFd);
                throw Exception(QStringLiteral("%1 cannot be locked: %2").arg(lockPath, SystemReason(err)));
            }
            if (QDateTime::currentMSecsSinceEpoch() >= deadline) {
                ::close(FFd);
                throw Exception(QStringLiteral("%1 is being changed by another program; try again").arg(reviewPath));
            }
            QThread::msleep(20);
        }
    }
    // Closing the last descriptor of the open file description releases its lock.
    ~TReviewLock() { ::close(FFd); }
    TReviewLock(const TReviewLock &) = delete;
    TReviewLock &operator=(const TReviewLock &) = delete;

private:
    int FFd = -1;
};

// Appends one row to the history, with the header when the file is new, and flushes it to
// disk before returning.
void AppendHistory(const QString &path, const TReviewHistoryRow &row)
{
    struct stat st {};
    const int fd = OpenRegularFile(path, O_WRONLY | O_APPEND, st, QStringLiteral("write error: %1: %2"));
    QByteArray bytes;
    if (st.st_size == 0)
        bytes = QByteArray(TReviewStore::HistoryHeader()) + "\r\n";
    bytes += TReviewStore::HistoryLine(row);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw Exception(QStringLiteral("write error: %1: %2").arg(path, SystemReason(err)));
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw Exception(QStringLiteral("write error: %1: %2").arg(path, SystemReason(err)));
    }
    if (::close(fd) != 0)
        throw Exception(QStringLiteral("write error: %1: %2").arg(path, SystemReason(errno)));
}

// One change of the history as undo sees it.
struct TUndoEntry {
    TReviewHistoryRow Row;
    std::optional<QString> NoteBefore; // the record's note before it, when the history knows
    std::optional<QString> SpeciesBefore;
};

struct TUndoStacks {
    std::deque<TUndoEntry> Undo, Redo;
};

// Replays the history: reviewer's changes go on the undo stack; a row that takes back
// the top one exactly moves it to the redo stack, a row that gives back the top of the
// redo stack moves it back, any other change empties the redo stack.
TUndoStacks Replay(const std::vector<TReviewHistoryRow> &history, const QString &reviewer)
{
    TUndoStacks s;
    QHash<qint64, QString> lastNote, lastSpecies;
    auto knownBefore = [](const QHash<qint64, QString> &last, qint64 record) {
        const auto it = last.constFind(record);
        return it == last.constEnd() ? std::optional<QString>() : std::optional<QString>(*it);
    };
    for (const TReviewHistoryRow &x : history) {
        if (x.Reviewer == reviewer) {
            const std::optional<QString> before = knownBefore(lastNote, x.Record);
            const std::optional<QString> speciesBefore = knownBefore(lastSpecies, x.Record);
            const TUndoEntry *top = s.Undo.empty() ? nullptr : &s.Undo.back();
            const TUndoEntry *redo = s.Redo.empty() ? nullptr : &s.Redo.back();
            if (top && top->Row.Record == x.Record && top->Row.New == x.Old && top->Row.Old == x.New
                && (!top->NoteBefore || *top->NoteBefore == x.Note)
                && (!top->SpeciesBefore || *top->SpeciesBefore == x.Species)) {
                s.Redo.push_back(*top);
                s.Undo.pop_back();
            } else if (redo && redo->Row.Record == x.Record && redo->Row.Old == x.Old && redo->Row.New == x.New
                       && redo->Row.Note == x.Note && redo->Row.Species == x.Species) {
                s.Undo.push_back(*redo);
                s.Redo.pop_back();
            } else {
                s.Undo.push_back({x, before, speciesBefore});
                s.Redo.clear();
                if (s.Undo.size() > MaxUndoDepth)
                    s.Undo.pop_front();
            }
        }
        lastNote.insert(x.Record, x.Note);
        lastSpecies.insert(x.Record, x.Species);
    }
    return s;
}
} // namespace

QString CurrentReviewer()
{
    const QString set = qEnvironmentVariable("VARLUNE_REVIEWER");
    if (!set.trimmed().isEmpty())
        return set;
    const uid_t uid = ::geteuid();
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd *found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString ReviewTimeNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

TReviewStore::TReviewStore(const QString &logFile) : FLog(logFile) {}

void TReviewStore::SetLockWaitMs(int ms)
{
    gLockWaitMs = std::max(0, ms);
}

int TReviewStore::LockWaitMs()
{
    return gLockWaitMs;
}

QByteArray TReviewStore::HistoryLine(const TReviewHistoryRow &row)
{
    QByteArray out;
    AppendCsvField(out, row.Time);
    out += ',';
    AppendCsvField(out, row.Reviewer);
    out += ',';
    out += QByteArray::number(row.Record);
    out += ',';
    out += QByteArray::number(row.Line);
    for (const QString *text : {&row.Old, &row.New, &row.Note, &row.Species}) {
        out += ',';
        AppendCsvField(out, *text);
    }
    out += "\r\n";
    return out;
}

std::vector<TReviewHistoryRow> TReviewStore::ParseHistory(const QByteArray &bytes, const QString &path)
{
    std::vector<TReviewHistoryRow> rows;
    enum { Time, Reviewer, Record, Line, Old, New, Note, Species, Count };
    static const char *const names[Count] = {"time", "reviewer", "record", "line", "old", "new", "note", "species"};
    std::vector<int> fieldColumns;
    bool speciesAppended = false;
    QString fault;
    auto onRecord = [&](std::vector<QByteArray> &f, qint64 line) {
        if (fieldColumns.empty()) {
            for (const QByteArray &name : f) {
                int slot = -1;
                for (int k = 0; k < Count; ++k)
                    if (name == names[k])
                        slot = k;
                fieldColumns.push_back(slot);
            }
            for (int k : {Reviewer, Record, Line, Old, New})
                if (std::find(fieldColumns.begin(), fieldColumns.end(), k) == fieldColumns.end()) {
                    fault = QStringLiteral("%1: line 1: the header is not %2").arg(path, HistoryHeader());
                    return false;
                }
            // A history begun before species were kept has no such column; rows appended
            // since carry it last, one field past the header.
            if (std::find(fieldColumns.begin(), fieldColumns.end(), int(Species)) == fieldColumns.end())
                speciesAppended = true;
            return true;
        }
        if (f.size() == 1 && f[0].isEmpty())
            return true;
        // A row cut short by a crash or written by hand is passed over: undo goes by the rest.
        QString appendedSpecies;
        if (speciesAppended && f.size() == fieldColumns.size() + 1) {
            appendedSpecies = QString::fromUtf8(f.back());
            f.pop_back();
        }
        if (f.size() != fieldColumns.size())
            return true;
        TReviewHistoryRow row;
        row.Species = appendedSpecies;
        bool ok = true;
        for (size_t c = 0; c < f.size(); ++c) {
            const QString text = QString::fromUtf8(f[c]);
            switch (fieldColumns[c]) {
            case Time:
                row.Time = text;
                break;
            case Reviewer:
                row.Reviewer = text;
                break;
            case Record:
                ok = ok && ParseReviewNumber(f[c], row.Record);
                break;
            case Line:
                ok = ok && ParseReviewNumber(f[c], row.Line);
                break;
            case Old:
                row.Old = text;
                break;
            case New:
                row.New = text;
                break;
            case Note:
                row.Note = text;
                break;
            case Species:
                row.Species = text;
                break;
            default:
                break;
            }
        }
        Q_UNUSED(line);
        if (ok)
            rows.push_back(std::move(row));
        return true;
    };
    qint64 errorLine = 0;
    QString reason;
    if (!SplitCsv(bytes, onRecord, errorLine, reason))
        throw Exception(QStringLiteral("%1: line %2: %3").arg(path).arg(errorLine).arg(reason));
    if (!fault.isEmpty())
        throw Exception(fault);
    return rows;
}

std::vector<TReviewHistoryRow> TReviewStore::ReadHistory() const
{
    QByteArray bytes;
    QString failure;
    switch (ReadRegularFile(HistoryPath(), MaxHistoryBytes, bytes, failure)) {
    case TRegularRead::Missing:
        return {};
    case TRegularRead::Read:
        return ParseHistory(bytes, HistoryPath());
    default:
        throw Exception(failure);
    }
}

qint64 TReviewStore::UndoRecord(const QString &reviewer) const
{
    const TUndoStacks s = Replay(ReadHistory(), reviewer);
    return s.Undo.empty() ? 0 : s.Undo.back().Row.Record;
}

qint64 TReviewStore::RedoRecord(const QString &reviewer) const
{
    const TUndoStacks s = Replay(ReadHistory(), reviewer);
    return s.Redo.empty() ? 0 : s.Redo.back().Row.Record;
}

TVerdictOutcome TReviewStore::Change(const TVerdictChange &change, const QString &reviewer, const QString &time)
{
    TReviewLock lock(LockPath(), ReviewPath());
    return Apply(change, reviewer, time, std::nullopt);
}

TVerdictOutcome TReviewStore::Undo(const QString &reviewer, const QString &time)
{
    return Step(true, reviewer, time);
}

TVerdictOutcome TReviewStore::Redo(const QString &reviewer, const QString &time)
{
    return Step(false, reviewer, time);
}

TVerdictOutcome TReviewStore::Step(bool undo, const QString &reviewer, const QString &time)
{
    TReviewLock lock(LockPath(), ReviewPath());
    const TUndoStacks s = Replay(ReadHistory(), reviewer);
    const std::deque<TUndoEntry> &stack = undo ? s.Undo : s.Redo;
    if (stack.empty())
        return TVerdictOutcome();
    const TUndoEntry &e = stack.back();
    const QString &target = undo ? e.Row.Old : e.Row.New;
    TVerdictChange change;
    change.Record = e.Row.Record;
    change.Line = e.Row.Line;
    if (!target.isEmpty() && !ParseVerdict(target, change.Verdict))
        throw Exception(
            QStringLiteral("Record %1 cannot be set back to the verdict '%2'").arg(e.Row.Record).arg(target));
    if (undo) {
        change.Note = e.NoteBefore;
        change.Species = e.SpeciesBefore;
    } else {
        change.Note = e.Row.Note;
        change.Species = e.Row.Species;
    }
    TVerdictOutcome out = Apply(change, reviewer, time, undo ? e.Row.New : e.Row.Old);
    out.Record = e.Row.Record;
    return out;
}

TVerdictOutcome TReviewStore::Apply(const TVerdictChange &change, const QString &reviewer, const QString &time,
                                    const std::optional<QString> &expected)
{
    const QString path = ReviewPath();
    QString failure;
    // Everything the transaction writes is checked before anything is written.
    for (const QString &p : {path, HistoryPath()})
        if (!RegularOrMissing(p, failure))
            throw Exception(failure);
    TVerdictOutcome out;
    out.Record = change.Record;
    QStringList warnings;
    const bool readable = out.Review.Read(path, warnings);
    if (!readable || !out.Review.Intact()) {
        // Rewriting a file with rows that could not be read would drop them.
        warnings << QStringLiteral("%1 was left as it is: mend or remove the rows named above first").arg(path);
        throw Exception(warnings.join(QLatin1Char('\n')));
    }
    const TReviewRow *old = out.Review.RowOf(change.Record);
    const QString oldVerdict = old ? old->Verdict : QString();
    const QString oldNote = old ? old->Note : QString();
    const QString oldSpecies = old ? old->Species : QString();
    if (expected && *expected != oldVerdict)
        throw Exception(QStringLiteral("Record %1 was changed since (its verdict is now %2); nothing was changed")
                            .arg(change.Record)
                            .arg(oldVerdict.isEmpty() ? QStringLiteral("none") : oldVerdict));
    TVerdict verdict = TVerdict::None;
    if (change.ChangeVerdict)
        verdict = change.Verdict;
    else if (!oldVerdict.isEmpty() && !ParseVerdict(oldVerdict, verdict))
        throw Exception(QStringLiteral("Record %1 has the unknown verdict '%2'; set a verdict first")
                            .arg(change.Record)
                            .arg(oldVerdict));
    const QString newVerdict = VerdictText(verdict);
    const QString newNote = change.Note.value_or(oldNote);
    const QString newSpecies = change.Species.value_or(oldSpecies);
    if (old && newVerdict == oldVerdict && newNote == oldNote && newSpecies == oldSpecies && old->Line == change.Line)
        return out;
    if (!old && newVerdict.isEmpty() && newNote.isEmpty() && newSpecies.isEmpty())
        return out;
    if (newVerdict.isEmpty() && newNote.isEmpty() && newSpecies.isEmpty())
        out.Review.Clear(change.Record);
    else
        out.Review.Set(change.Record, change.Line, verdict, &newNote, &newSpecies, reviewer, time);
    out.Review.Write(path);
    out.Changed = true;
    out.Step.Time = time;
    out.Step.Reviewer = reviewer;
    out.Step.Record = change.Record;
    out.Step.Line = change.Line;
    out.Step.Old = oldVerdict;
    out.Step.New = newVerdict;
    out.Step.Note = newNote;
    out.Step.Species = newSpecies;
    try {
        AppendHistory(HistoryPath(), out.Step);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The verdict was saved, but not its history: %1").arg(e.Message()));
    }
    return out;
}
