#include "ReviewQueue.h"

#include "eventlog/EventList.h"
#include "eventlog/GhostRule.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/OutputFile.h"
#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QIODevice>

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
// Half a millisecond: start times are whole seconds held as fractions of days.
constexpr double Slack = 0.0005 / 86400.0;

const char *KindKey(TEventKind k)
{
    switch (k) {
    case TEventKind::Fish:
        return "fish";
    case TEventKind::Event:
        return "event";
    case TEventKind::Dummy:
        return "dummy";
    }
    return "fish";
}

bool ParseKind(const QByteArray &text, TEventKind &kind)
{
    for (TEventKind k : {TEventKind::Fish, TEventKind::Event, TEventKind::Dummy})
        if (text == KindKey(k)) {
            kind = k;
            return true;
        }
    return false;
}
} // namespace

TQueueFilter TQueueFilter::FishWithoutVerdict()
{
    TQueueFilter f;
    f.Kind = TEventKind::Fish;
    f.Unreviewed = true;
    return f;
}

bool VerdictDisagrees(const TEvent &e, TVerdict verdict)
{
    const bool fish = e.Kind() == TEventKind::Fish;
    switch (verdict) {
    case TVerdict::Up:
        return !fish || e.Direction() != 'U';
    case TVerdict::Down:
        return !fish || e.Direction() != 'D';
    case TVerdict::NotFish:
        return fish;
    default:
        return false;
    }
}

// "LO-HI", both whole numbers, LO <= HI.
bool ParseSignalRange(const QString &text, std::pair<int, int> &range)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,5})\\s*-\\s*(\\d{1,5})\\s*$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return false;
    range = {m.captured(1).toInt(), m.captured(2).toInt()};
    return range.first <= range.second;
}

bool TQueueFilter::Matches(const TEvent &e, TVerdict verdict, bool ghost) const
{
    if (Ghosts && !ghost)
        return false;
    if (Signal
        && (e.SignalSize() == RecordFormat::NoNumber || e.SignalSize() < Signal->first
            || e.SignalSize() > Signal->second))
        return false;
    if (!Channels.empty() && std::find(Channels.begin(), Channels.end(), e.Channel()) == Channels.end())
        return false;
    if (Kind && e.Kind() != *Kind)
        return false;
    if (Direction != TDirection::Any
        && (e.Kind() != TEventKind::Fish || FishDirectionSign(e.Direction()) != (Direction == TDirection::Up ? 1 : -1)))
        return false;
    if (From && e.StartTime() < *From - Slack)
        return false;
    if (To && e.StartTime() > *To + Slack)
        return false;
    if (Unreviewed && verdict != TVerdict::None)
        return false;
    if (Disagree && !VerdictDisagrees(e, verdict))
        return false;
    return true;
}

QString TQueueFilter::Describe() const
{
    QString what = !Kind                        ? QStringLiteral("every record")
                   : *Kind == TEventKind::Fish  ? QStringLiteral("fish")
                   : *Kind == TEventKind::Event ? QStringLiteral("events")
                                                : QStringLiteral("dummies");
    if (Direction != TDirection::Any)
        what = (Direction == TDirection::Up ? QStringLiteral("up ") : QStringLiteral("down ")) + what;
    if (!Channels.empty()) {
        QStringList ch;
        for (int c : Channels)
            ch << QString::number(c);
        what += (Channels.size() == 1 ? QStringLiteral(" on channel ") : QStringLiteral(" on channels "))
                + ch.join(QStringLiteral(", "));
    }
    if (From)
        what += QStringLiteral(" from ") + IsoDateTimeText(*From);
    if (To)
        what += QStringLiteral(" to ") + IsoDateTimeText(*To);
    if (Signal)
        what += QStringLiteral(" of signal size %1 to %2").arg(Signal->first).arg(Signal->second);
    if (Ghosts)
        what += QStringLiteral(" that may be ghosts");
    if (Unreviewed)
        what += QStringLiteral(" without a verdict");
    if (Disagree)
        what += QStringLiteral(" whose verdict disagrees with the counter");
    return what;
}

bool ParseQueueTime(const QString &text, bool endOfDay, TDateTime &result)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const auto m = form.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    TDateParts p;
    p.Year = m.captured(1).toInt();
    p.Month = m.captured(2).toInt();
    p.Day = m.captured(3).toInt();
    if (m.hasCaptured(4)) {
        p.Hour = m.captured(4).toInt();
        p.Minute = m.captured(5).toInt();
        p.Second = m.hasCaptured(6) ? m.captured(6).toInt() : (endOfDay ? 59 : 0);
    } else if (endOfDay) {
        p.Hour = 23;
        p.Minute = 59;
        p.Second = 59;
    }
    return TryEncodeDateTime(p, result);
}

namespace {

bool HasIndex(const std::vector<int> &sorted, int index)
{
    return std::binary_search(sorted.begin(), sorted.end(), index);
}

TVerdict VerdictAt(const std::vector<TVerdict> &verdicts, int i)
{
    return size_t(i) < verdicts.size() ? verdicts[size_t(i)] : TVerdict::None;
}

} // namespace

void TReviewQueue::Build(const TEventList &list, const std::vector<TVerdict> &verdicts, const TQueueFilter &filter,
                         const TReviewQueue *previous)
{
    std::vector<int> kept;
    if (previous && previous->FFilter == filter)
        for (int i : previous->FRecords)
            if (previous->IsCalled(i, verdicts))
                kept.push_back(i);
    FFilter = filter;
    FRecords.clear();
    FHad.clear();
    FConfirmed.clear();
    FPlace = -1;
    const int n = list.Count();
    TGhostRule ghosts;
    size_t k = 0;
    for (int i = 0; i < n; ++i) {
        const TVerdict v = VerdictAt(verdicts, i);
        const TEvent &e = *list.Event(i);
        const bool ghost = filter.Ghosts && ghosts.Next(e) >= 0;
        while (k < kept.size() && kept[k] < i)
            ++k;
        const bool wasCalled = k < kept.size() && kept[k] == i;
        if (!filter.Matches(e, v, ghost) && !wasCalled)
            continue;
        FRecords.push_back(i);
        // Only a queue chosen by its verdicts counts them from its start.
        if (filter.Disagree && v != TVerdict::None) {
            FHad.push_back(i);
            if (wasCalled)
                FConfirmed.push_back(i);
        }
    }
}

bool TReviewQueue::IsCalled(int index, const std::vector<TVerdict> &verdicts) const
{
    return VerdictAt(verdicts, index) != TVerdict::None && (!HasIndex(FHad, index) || HasIndex(FConfirmed, index));
}

bool TReviewQueue::Confirm(int index)
{
    if (!HasIndex(FHad, index))
        return false;
    const auto it = std::lower_bound(FConfirmed.begin(), FConfirmed.end(), index);
    if (it != FConfirmed.end() && *it == index)
        return false;
    FConfirmed.insert(it, index);
    return true;
}

bool TReviewQueue::Contains(int index) const
{
    return std::binary_search(FRecords.begin(), FRecords.end(), index);
}

int TReviewQueue::NextAfter(int index) const
{
    const auto it = std::upper_bound(FRecords.begin(), FRecords.end(), index);
    return it == FRecords.end() ? -1 : *it;
}

int TReviewQueue::PriorBefore(int index) const
{
    const auto it = std::lower_bound(FRecords.begin(), FRecords.end(), index);
    return it == FRecords.begin() ? -1 : *(it - 1);
}

int TReviewQueue::FirstOpenFrom(int index, const std::vector<TVerdict> &verdicts) const
{
    for (auto it = std::lower_bound(FRecords.begin(), FRecords.end(), index); it != FRecords.end(); ++it)
        if (size_t(*it) >= verdicts.size() || verdicts[size_t(*it)] == TVerdict::None)
            return *it;
    return -1;
}

TReviewQueue::TProgress TReviewQueue::Progress(const std::vector<TVerdict> &verdicts) const
{
    TProgress p;
    p.Total = Count();
    for (int i : FRecords)
        if (IsCalled(i, verdicts))
            ++p.Called;
    return p;
}

QString TReviewQueue::ProgressText(const std::vector<TVerdict> &verdicts) const
{
    const TProgress p = Progress(verdicts);
    const bool fish = FFilter.Kind && *FFilter.Kind == TEventKind::Fish;
    return QStringLiteral("Review: %1 of %2 %3 called (%4 %), %5 left")
        .arg(p.Called)
        .arg(p.Total)
        .arg(fish ? QStringLiteral("fish") : QStringLiteral("records"))
        .arg(p.Percent())
        .arg(p.Left());
}

QString TReviewQueue::FileFor(const QString &logFile)
{
    return logFile + QStringLiteral(".review.ini");
}

QString TReviewQueue::RecordsFileFor(const QString &logFile)
{
    return logFile + QStringLiteral(".review.queue");
}

QByteArray RecordRanges(const std::vector<int> &indexes)
{
    QByteArray out;
    for (size_t i = 0; i < indexes.size();) {
        size_t j = i;
        while (j + 1 < indexes.size() && indexes[j + 1] == indexes[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(indexes[i] + 1);
        if (j > i)
            out += '-' + QByteArray::number(indexes[j] + 1);
        i = j + 1;
    }
    return out;
}

bool ParseRecordRanges(const QByteArray &text, int recordCount, std::vector<int> &indexes)
{
    indexes.clear();
    if (text.trimmed().isEmpty())
        return true;
    for (const QByteArray &part : text.split(',')) {
        const QByteArray p = part.trimmed();
        const qsizetype dash = p.indexOf('-');
        bool ok1 = false, ok2 = false;
        const qint64 first = (dash < 0 ? p : p.left(dash)).toLongLong(&ok1);
        const qint64 last = dash < 0 ? first : p.mid(dash + 1).toLongLong(&ok2);
        if (!ok1 || (dash >= 0 && !ok2) || first < 1 || last < first)
            return false;
        if (!indexes.empty() && first - 1 <= indexes.back())
            return false; // ascending, without overlaps
        // Records past the log's end are dropped: the log was cut or replaced.
        for (qint64 r = first; r <= last && r <= recordCount; ++r)
            indexes.push_back(int(r - 1));
    }
    return true;
}

QByteArray TReviewQueue::Lines(bool records) const
{
    QByteArray t;
    QByteArray channels;
    for (int c : FFilter.Channels)
        channels += (channels.isEmpty() ? "" : ",") + QByteArray::number(c);
    t += "queue.channels=" + channels + '\n';
    t += QByteArray("queue.direction=")
         + (FFilter.Direction == TQueueFilter::TDirection::Up     ? "up"
            : FFilter.Direction == TQueueFilter::TDirection::Down ? "down"
                                                                  : "")
         + '\n';
    t += QByteArray("queue.kind=") + (FFilter.Kind ? KindKey(*FFilter.Kind) : "") + '\n';
    t += "queue.from=" + (FFilter.From ? IsoDateTimeText(*FFilter.From).toLatin1() : QByteArray()) + '\n';
    t += "queue.to=" + (FFilter.To ? IsoDateTimeText(*FFilter.To).toLatin1() : QByteArray()) + '\n';
    t += QByteArray("queue.unreviewed=") + (FFilter.Unreviewed ? "1" : "0") + '\n';
    t += QByteArray("queue.disagree=") + (FFilter.Disagree ? "1" : "0") + '\n';
    t += QByteArray("queue.ghosts=") + (FFilter.Ghosts ? "1" : "0") + '\n';
    t += "queue.signal="
         + (FFilter.Signal ? QByteArray::number(FFilter.Signal->first) + '-' + QByteArray::number(FFilter.Signal->second)
                           : QByteArray())
         + '\n';
    if (records)
        t += RecordsLines();
    t += "queue.confirmed=" + RecordRanges(FConfirmed) + '\n';
    t += "queue.place=" + (FPlace >= 0 ? QByteArray::number(FPlace + 1) : QByteArray()) + '\n';
    return t;
}

bool TReviewQueue::Parse(const QByteArray &text, int recordCount, QStringList &warnings)
{
    *this = TReviewQueue();
    bool any = false, haveRecords = false;
    int lineNo = 0;
    for (QByteArray line : text.split('\n')) {
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || !line.startsWith("queue."))
            continue;
        const QByteArray key = line.left(eq).trimmed().mid(6);
        const QByteArray value = line.mid(eq + 1).trimmed();
        any = true;
        auto bad = [&] {
            warnings << QStringLiteral("line %1: queue.%2=%3 was passed over")
                            .arg(lineNo)
                            .arg(BytesToText(key), BytesToText(value));
        };
        if (key == "channels") {
            for (const QByteArray &c : value.split(',')) {
                if (c.trimmed().isEmpty())
                    continue;
                bool ok = false;
                const int ch = c.trimmed().toInt(&ok);
                if (ok && ch >= 1 && ch <= 4)
                    FFilter.Channels.push_back(ch);
                else
                    bad();
            }
        } else if (key == "direction") {
            if (value == "up")
                FFilter.Direction = TQueueFilter::TDirection::Up;
            else if (value == "down")
                FFilter.Direction = TQueueFilter::TDirection::Down;
            else if (!value.isEmpty())
                bad();
        } else if (key == "kind") {
            TEventKind k;
            if (ParseKind(value, k))
                FFilter.Kind = k;
            else if (!value.isEmpty())
                bad();
        } else if (key == "from" || key == "to") {
            TDateTime t = 0;
            if (value.isEmpty())
                continue;
            if (ParseQueueTime(QString::fromLatin1(value), key == "to", t))
                (key == "from" ? FFilter.From : FFilter.To) = t;
            else
                bad();
        } else if (key == "unreviewed") {
            FFilter.Unreviewed = value == "1";
        } else if (key == "disagree") {
            FFilter.Disagree = value == "1";
        } else if (key == "ghosts") {
            FFilter.Ghosts = value == "1";
        } else if (key == "signal") {
            std::pair<int, int> range;
            if (ParseSignalRange(QString::fromLatin1(value), range))
                FFilter.Signal = range;
            else if (!value.isEmpty())
                bad();
        } else if (key == "records") {
            if (ParseRecordRanges(value, recordCount, FRecords))
                haveRecords = true;
            else
                bad();
        } else if (key == "had" || key == "confirmed") {
            if (!ParseRecordRanges(value, recordCount, key == "had" ? FHad : FConfirmed))
                bad();
        } else if (key == "place") {
            bool ok = false;
            const qint64 p = value.toLongLong(&ok);
            if (ok && p >= 1 && p <= recordCount)
                FPlace = int(p - 1);
            else if (!value.isEmpty())
                bad();
        }
    }
    if (!any || !haveRecords || FRecords.empty()) {
        *this = TReviewQueue();
        return false;
    }
    return true;
}

bool TReviewQueue::Load(const QString &logFile, const TEventList &list, QStringList &warnings)
{
    *this = TReviewQueue();
    if (logFile.isEmpty())
        return false;
    QByteArray text;
    QString failure;
    const TRegularRead read = ReadRegularFile(FileFor(logFile), SettingsFileMaxBytes, text, failure);
    if (read != TRegularRead::Read) {
        if (read != TRegularRead::Missing)
            warnings << failure;
        return false;
    }
    // A settings file written before the records had a file of their own holds them itself.
    if (!text.contains("\nqueue.records=") && !text.startsWith("queue.records=") && text.contains("queue.")) {
        QByteArray records;
        const TRegularRead r = ReadRegularFile(RecordsFileFor(logFile), RecordsFileMaxBytes, records, failure);
        if (r != TRegularRead::Read) {
            if (r != TRegularRead::Missing)
                warnings << failure;
            return false;
        }
        text += '\n' + records;
    }
    // Each warning names the file, as the settings beside the log are edited by hand.
    QStringList said;
    const bool ok = Parse(text, list.Count(), said);
    for (const QString &w : said)
        warnings << FileNameText(FileFor(logFile)) + QStringLiteral(": ") + w;
    return ok;
}

void TReviewQueue::Save(const QString &logFile) const
{
    SaveRecords(logFile);
    SavePlace(logFile);
}

QByteArray TReviewQueue::RecordsLines() const
{
    QByteArray t = "queue.records=" + RecordRanges(FRecords) + '\n';
    if (!FHad.empty())
        t += "queue.had=" + RecordRanges(FHad) + '\n';
    return t;
}

void TReviewQueue::SaveRecords(const QString &logFile) const
{
    const QByteArray records = RecordsLines();
    WriteOutputFile(RecordsFileFor(logFile), [&](QIODevice &out) {
        if (out.write(records) != records.size())
            throw Exception(QStringLiteral("Could not write %1: %2").arg(RecordsFileFor(logFile), out.errorString()));
    });
}

void TReviewQueue::SavePlace(const QString &logFile) const
{
    // Records read from an old settings file move to their own file before its line goes.
    if (!QFileInfo::exists(RecordsFileFor(logFile)))
        SaveRecords(logFile);
    // An old queue.records line goes with the other queue.* lines.
    RewriteOwnLines(
        FileFor(logFile), [](const QByteArray &key) { return key.startsWith("queue."); }, Lines(false));
}

bool ParseQueueArgs(const QStringList &args, TQueueFilter &filter, QStringList &rest, QString &error)
{
    filter = TQueueFilter();
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--unreviewed")) {
            filter.Unreviewed = true;
            continue;
        }
        if (a == QLatin1String("--disagree")) {
            filter.Disagree = true;
            continue;
        }
        if (a == QLatin1String("--ghosts")) {
            filter.Ghosts = true;
            continue;
        }
        const bool valued = a == QLatin1String("--channel") || a == QLatin1String("--direction")
                            || a == QLatin1String("--kind") || a == QLatin1String("--from")
                            || a == QLatin1String("--to") || a == QLatin1String("--signal");
        if (!valued) {
            if (a.startsWith(QLatin1String("--"))) {
                error = QStringLiteral("unknown option '%1'").arg(a);
                return false;
            }
            rest << a;
            continue;
        }
        if (++i >= args.size()) {
            error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        const QString &v = args[i];
        if (a == QLatin1String("--channel")) {
            for (const QString &c : v.split(QLatin1Char(','))) {
                bool ok = false;
                const int ch = c.trimmed().toInt(&ok);
                if (!ok || ch < 1 || ch > 4) {
                    error = QStringLiteral("--channel takes channels 1 to 4, not '%1'").arg(v);
                    return false;
                }
                if (std::find(filter.Channels.begin(), filter.Channels.end(), ch) == filter.Channels.end())
                    filter.Channels.push_back(ch);
            }
        } else if (a == QLatin1String("--direction")) {
            if (v == QLatin1String("up"))
                filter.Direction = TQueueFilter::TDirection::Up;
            else if (v == QLatin1String("down"))
                filter.Direction = TQueueFilter::TDirection::Down;
            else {
                error = QStringLiteral("--direction is up or down, not '%1'").arg(v);
                return false;
            }
        } else if (a == QLatin1String("--signal")) {
            std::pair<int, int> range;
            if (!ParseSignalRange(v, range)) {
                error = QStringLiteral("--signal takes LO-HI (whole numbers, LO no larger than HI), not '%1'").arg(v);
                return false;
            }
            filter.Signal = range;
        } else if (a == QLatin1String("--kind")) {
            TEventKind k;
            if (!ParseKind(v.toLatin1(), k)) {
                error = QStringLiteral("--kind is fish, event or dummy, not '%1'").arg(v);
                return false;
            }
            filter.Kind = k;
        } else {
            const bool to = a == QLatin1String("--to");
            TDateTime t = 0;
            if (!ParseQueueTime(v, to, t)) {
                error = QStringLiteral("%1 takes \"YYYY-MM-DD HH:MM:SS\", not '%2'").arg(a, v);
                return false;
            }
            (to ? filter.To : filter.From) = t;
        }
    }
    if (filter.From && filter.To && *filter.To < *filter.From) {
        error = QStringLiteral("--to is before --from");
        return false;
    }
    return true;
}
