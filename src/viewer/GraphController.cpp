#include "GraphController.h"

#include "suggest/SuggestionSession.h"

#include "eventlog/EventList.h"
#include "platform/DateTime.h"
#include "platform/FileName.h"
#include "platform/Guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>

namespace {
// While it lives, the controller's own change of the current record is not followed again.
class TDriving {
public:
    explicit TDriving(int &depth) : FDepth(depth) { ++FDepth; }
    ~TDriving() { --FDepth; }
    TDriving(const TDriving &) = delete;
    TDriving &operator=(const TDriving &) = delete;

private:
    int &FDepth;
};
} // namespace

TGraphController::TGraphController(QObject *parent) : QObject(parent)
{
    FEventList = new TEventList(this);
    FShownList = FEventList;
    FSession = new TReviewSession(this);
    FSession->SetList(FShownList);
    FSession->SetWatching(true);
    FSuggestions = new TSuggestionSession(FSession, this);
    for (size_t i = 0; i < FSeries.size(); ++i)
        FSeries[i] = &FSeriesData[i];
}

TGraphController::~TGraphController() = default;

bool TGraphController::ShowsRecord() const
{
    for (const TDataSeries *s : FSeries)
        if (s->Event())
            return true;
    return false;
}

void TGraphController::DetachSeries()
{
    for (TDataSeries *s : FSeries) {
        s->SetIsSelected(false);
        s->SetEvent(nullptr);
        s->Clear();
    }
}

void TGraphController::LoadRecordTrace()
{
    const int index = RecordIndex();
    if (index < 0 || index >= FShownList->Count()) {
        DetachSeries();
        return;
    }
    LoadRecordSeries(*FShownList, index, FSeries);
}

TEventList *TGraphController::LoadTarget()
{
    if (!FKeepShownOnCancel || FEventList != FShownList || !ShowsRecord())
        return FEventList;
    // What is shown stays until the dialog is confirmed: the new file goes into a list
    // of its own, wired to the dialog as the shown one was.
    auto *list = new TEventList(this);
    list->OnProgress = FEventList->OnProgress;
    list->OnAddItem = FEventList->OnAddItem;
    FEventList = list;
    return list;
}

void TGraphController::Load(const QString &file, bool readPastBadLines)
{
    TEventList *target = LoadTarget();
    if (target == FShownList) {
        // The series' events are about to be destroyed by the reload.
        DetachSeries();
        emit TraceDropped();
    }
    target->SetReadPastBadLines(readPastBadLines);
    try {
        target->LoadFromFile(file);
    } catch (...) {
        Guard([&] { emit LoadEnded(target, target->DataFile()->IsOpen()); });
        throw;
    }
    emit LoadEnded(target, true);
}

void TGraphController::TakeDialogList(int index)
{
    TEventList *old = nullptr;
    if (FShownList != FEventList) {
        // The dialog's file replaces the one shown until now.
        DetachSeries();
        old = FShownList;
        FShownList = FEventList;
        emit ShownListChanged(FShownList);
    }
    {
        TDriving driving(FDriving);
        FSession->SetList(FShownList, index);
    }
    delete old;
}

bool TGraphController::ShownListReloaded(const TEventList *before, quint64 generation) const
{
    return FShownList == FEventList && (FEventList != before || FEventList->Generation() != generation);
}

void TGraphController::PlaceFirst()
{
    TDriving driving(FDriving);
    FSession->Place(0);
}

void TGraphController::PlaceForPrint(int index)
{
    SyncWithLog();
    TDriving driving(FDriving);
    FSession->Place(index);
}

void TGraphController::SyncWithLog()
{
    TDriving driving(FDriving);
    if (FSession->List() != FShownList)
        FSession->SetList(FShownList, FSession->RecordIndex());
    else
        FSession->Sync();
}

template <class F> bool TGraphController::Step(F step, const QString &failure)
{
    bool moved = false;
    {
        TDriving driving(FDriving);
        moved = step();
    }
    if (!moved)
        Inform(failure);
    return moved;
}

bool TGraphController::NextEvent()
{
    return Step([this] { return FSession->NextEvent(); }, QStringLiteral("No more events to display"));
}

bool TGraphController::PriorEvent()
{
    return Step([this] { return FSession->PriorEvent(); }, QStringLiteral("At first event"));
}

bool TGraphController::NextFish()
{
    return Step([this] { return FSession->NextFish(); }, QStringLiteral("No more fish events to display"));
}

bool TGraphController::PriorFish()
{
    return Step([this] { return FSession->PriorFish(); }, QStringLiteral("At first fish event"));
}

bool TGraphController::FirstRecord()
{
    return GoToRecord(0);
}

bool TGraphController::LastRecord()
{
    return GoToRecord(FShownList->Count() - 1);
}

bool TGraphController::GoToRecord(int index)
{
    if (index < 0 || index >= FShownList->Count()) {
        Inform(FShownList->Count() == 0 ? QStringLiteral("No records to display")
                                        : QStringLiteral("There is no record %1; the log holds records 1 to %2")
                                              .arg(qint64(index) + 1)
                                              .arg(FShownList->Count()));
        return false;
    }
    TDriving driving(FDriving);
    FSession->SetRecordIndex(index);
    return true;
}

int TGraphController::FindGoTo(const QString &text, QString &message) const
{
    const QString t = text.trimmed();
    bool isNumber = false;
    const qint64 n = t.toLongLong(&isNumber);
    if (isNumber)
        return int(std::clamp<qint64>(n, INT_MIN + 1, INT_MAX) - 1);
    const QByteArray fixed = t.toLatin1();
    TDateTime when = 0;
    // A time alone is on the day of the record shown.
    const int shown = std::clamp(RecordIndex(), 0, std::max(0, FShownList->Count() - 1));
    const TDateTime day = FShownList->Count() > 0 ? FShownList->Event(shown)->StartTime() : Now();
    if (!TryParseFixedDateTime(fixed.constData(), fixed.size(), when, CurrentYear())
        && !TryParseTypedDateTime(t, day, CurrentYear(), when)) {
        message = QStringLiteral("Type a record number, a date and time as d/m/yy hh:nn[:ss], or a time hh:nn[:ss] "
                                 "of the shown day");
        return -1;
    }
    // Half a millisecond of slack: start times are whole seconds held as fractions of days.
    constexpr double slack = 0.0005 / 86400.0;
    for (int i = 0; i < FShownList->Count(); ++i)
        if (FShownList->Event(i)->StartTime() >= when - slack)
            return i;
    message = QStringLiteral("No event starts at or after %1").arg(t);
    return -1;
}

bool TGraphController::GoTo(const QString &text)
{
    QString message;
    const int index = FindGoTo(text, message);
    if (!message.isEmpty()) {
        Inform(message);
        return false;
    }
    // A number out of range is said by the step itself.
    return GoToRecord(index);
}

QString TGraphController::GoToPrompt()
{
    if (FShownList->Count() == 0) {
        Inform(QStringLiteral("No records to display"));
        return QString();
    }
    return QStringLiteral("Record number (1 to %1), date and time (d/m/yy hh:nn), or a time of the shown day (hh:nn):")
        .arg(FShownList->Count());
}

bool TGraphController::HoldsRecord(const QString &path, int index, qint64 line)
{
    if (!FEventList->IsLoading() && index >= 0 && index < FEventList->Count()
        && (line <= 0 || FEventList->Event(index)->LineNo() == line))
        return true;
    Inform(QStringLiteral("%1 holds no record %2 at line %3 now: it changed since it was catalogued; add it to "
                          "the catalog again")
               .arg(path)
               .arg(qint64(index) + 1)
               .arg(line));
    return false;
}

TReviewSession::TVerdictStep TGraphController::TakeSuggestion()
{
    SyncWithLog();
    const TSuggestion s = FSuggestions->Suggestion(FSession->RecordIndex());
    if (s.Verdict == TVerdict::None || !FSession->HasRecord())
        return TReviewSession::TVerdictStep::NotWritten;
    const TReviewRow *row = FSession->Row(FSession->RecordIndex());
    std::optional<QString> note;
    if (!row || row->Note.isEmpty())
        note = QStringLiteral("suggested");
    return SetVerdict(s.Verdict, note);
}

TReviewSession::TVerdictStep TGraphController::SetVerdict(TVerdict verdict, const std::optional<QString> &note)
{
    SyncWithLog();
    TReviewSession::TVerdictStep step = TReviewSession::TVerdictStep::NotWritten;
    try {
        TDriving driving(FDriving);
        step = FSession->SetVerdict(verdict, note);
    } catch (const Exception &e) {
        emit Say(TSay::Error, QStringLiteral("The verdict was not saved: ") + e.Message());
        return TReviewSession::TVerdictStep::NotWritten;
    }
    if (step == TReviewSession::TVerdictStep::NoFishLeft) {
        Inform(QStringLiteral("No more fish without a verdict"));
    } else if (step == TReviewSession::TVerdictStep::QueueEnd) {
        // A queue of its own filter is named, so its end is not taken for the end of the review.
        const TQueueFilter &f = FSession->Queue().Filter();
        Inform(f == TQueueFilter::FishWithoutVerdict()
                   ? QStringLiteral("No more fish without a verdict")
                   : QStringLiteral("No more records in the review queue (%1)").arg(f.Describe()));
    }
    return step;
}

bool TGraphController::SetReviewQueue(const TQueueFilter &filter)
{
    SyncWithLog();
    bool set = false;
    {
        TDriving driving(FDriving);
        set = FSession->SetQueue(filter);
    }
    if (!set)
        Inform(QStringLiteral("No record of this log is %1").arg(filter.Describe()));
    return set;
}

qint64 TGraphController::UndoVerdict()
{
    return StepVerdict(&TReviewSession::Undo);
}

qint64 TGraphController::RedoVerdict()
{
    return StepVerdict(&TReviewSession::Redo);
}

qint64 TGraphController::StepVerdict(qint64 (TReviewSession::*step)())
{
    SyncWithLog();
    try {
        TDriving driving(FDriving);
        return (FSession->*step)();
    } catch (const Exception &e) {
        emit Say(TSay::Error, QStringLiteral("Nothing was changed: ") + e.Message());
        return 0;
    }
}

QString TGraphController::ExportFileName(TTraceFormat format) const
{
    // The log's name and the record number, beside the log.
    const int index = RecordIndex();
    if (index < 0 || index >= FShownList->Count() || FShownList->Filename().isEmpty())
        return QString();
    const QFileInfo log(FShownList->Filename());
    // A reviewed record says its verdict in the name; the file itself stays as it is.
    const TVerdict verdict = FSession->Verdict(index);
    const QString reviewed = verdict == TVerdict::None ? QString() : QLatin1Char('_') + VerdictText(verdict);
    // The format is in the name too: both exports append, so one name for both would
    // mix two formats in one file.
    const QString kind = format == TTraceFormat::Ascii ? QStringLiteral("ascii") : QStringLiteral("kvr");
    return log.absoluteDir().filePath(
        QStringLiteral("%1_%2%3_%4.dat").arg(log.completeBaseName()).arg(index + 1).arg(reviewed, kind));
}

void TGraphController::ExportTrace(const QString &path, TTraceFormat format)
{
    const TDataSeries *active = nullptr;
    for (const TDataSeries *s : FSeries)
        if (s->IsSelected())
            active = s;
    if (!active) {
        // The file is opened before the series is looked for, so a new one stays, empty.
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.close();
        emit Say(TSay::Plain, QStringLiteral("No active graph found"));
        return;
    }
    // Appended to, the log would end its own reading at the first line of the trace. The
    // same file by any name (a hard link too): the same device and inode.
    if (SameFile(path, FShownList->Filename())) {
        emit Say(TSay::Error, QStringLiteral("%1 is the log shown: the trace was not written. Choose another file.")
                                  .arg(FileNameText(path)));
        return;
    }
    try {
        WriteTrace(path, format, *active);
    } catch (const Exception &e) {
        emit Say(TSay::Error, e.Message());
    }
}

std::vector<int> TGraphController::PrefetchIndexes() const
{
    std::vector<int> indexes;
    const int index = RecordIndex();
    if (index < 0 || index >= FShownList->Count())
        return indexes;
    if (index + 1 < FShownList->Count())
        indexes.push_back(index + 1);
    for (int i = index + 1; i < FShownList->Count(); ++i) {
        if (FShownList->Event(i)->Kind() == TEventKind::Fish) {
            if (i != index + 1)
                indexes.push_back(i);
            break;
        }
    }
    return indexes;
}
