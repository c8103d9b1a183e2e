#include "ReviewSession.h"

#include "eventlog/EventList.h"
#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <sys/stat.h>

namespace {
// A writer renames its new file into place and then appends history: one read for both.
constexpr int SettleMs = 60;
} // namespace

TReviewSession::TReviewSession(QObject *parent) : QObject(parent), FReviewer(CurrentReviewer()) {}

TReviewSession::~TReviewSession() = default;

QString TReviewSession::LogFile() const
{
    return FList ? FList->Filename() : QString();
}

int TReviewSession::Count() const
{
    return FList ? FList->Count() : 0;
}

bool TReviewSession::HasRecord() const
{
    return FList && FRecordIndex >= 0 && FRecordIndex < FList->Count();
}

void TReviewSession::SetList(TEventList *list, int index)
{
    FList = list;
    FGeneration = list ? list->Generation() : 0;
    FRecordIndex = index;
    emit ListChanged();
    ReloadLogFiles();
    // A log shown while Review Mode is on (a graph added in it) takes up its queue too.
    TakeUpQueue(false);
    emit CurrentChanged(FRecordIndex);
}

void TReviewSession::Sync()
{
    if (!FList || FList->Generation() == FGeneration)
        return;
    FGeneration = FList->Generation();
    ReloadLogFiles();
}

void TReviewSession::ReloadLogFiles()
{
    LoadPictureSettings();
    Watch();
    ReloadReview();
    LoadQueue();
}

void TReviewSession::LoadPictureSettings()
{
    TPictureSettings pictures;
    FSettingsProblem.clear();
    if (!pictures.Load(LogFile())) {
        if (!pictures.Warnings.isEmpty())
            FSettingsProblem = pictures.Warnings.join(QLatin1Char('\n'));
        pictures = TPictureSettings();
    }
    FPictures = pictures;
    emit PictureSettingsChanged();
    SetProblem();
}

void TReviewSession::SetProblem()
{
    QStringList parts;
    for (const QString *p : {&FReviewProblem, &FSettingsProblem})
        if (!p->isEmpty())
            parts << *p;
    const QString problem = parts.join(QLatin1Char('\n'));
    if (problem == FProblem)
        return;
    FProblem = problem;
    emit ProblemChanged(FProblem);
}

bool TReviewSession::SetRecordIndex(int index)
{
    if (!FList || index < 0 || index >= FList->Count())
        return false;
    FRecordIndex = index;
    emit CurrentChanged(index);
    return true;
}

void TReviewSession::Place(int index)
{
    FRecordIndex = index;
    emit CurrentChanged(index);
}

bool TReviewSession::NextEvent()
{
    return FList && FRecordIndex + 1 < FList->Count() && SetRecordIndex(FRecordIndex + 1);
}

bool TReviewSession::PriorEvent()
{
    if (!FList || FRecordIndex <= 0 || FList->Count() == 0)
        return false;
    return SetRecordIndex(std::min(FRecordIndex, FList->Count()) - 1);
}

bool TReviewSession::StepToFish(int step, bool withoutVerdict)
{
    if (!FList)
        return false;
    const int count = FList->Count();
    for (int i = step > 0 ? std::max(0, FRecordIndex + 1) : std::min(FRecordIndex, count) - 1; i >= 0 && i < count;
         i += step)
        if (FList->Event(i)->Kind() == TEventKind::Fish && (!withoutVerdict || Verdict(i) == TVerdict::None))
            return SetRecordIndex(i);
    return false;
}

bool TReviewSession::NextFish()
{
    return StepToFish(1, false);
}

bool TReviewSession::PriorFish()
{
    return StepToFish(-1, false);
}

bool TReviewSession::NextFishWithoutVerdict()
{
    return StepToFish(1, true);
}

TVerdict TReviewSession::Verdict(int index) const
{
    return index >= 0 && size_t(index) < FVerdicts.size() ? FVerdicts[size_t(index)] : TVerdict::None;
}

const TReviewRow *TReviewSession::Row(int index) const
{
    if (index < 0 || size_t(index) >= FRows.size() || FRows[size_t(index)] < 0)
        return nullptr;
    return &FReview.Rows()[size_t(FRows[size_t(index)])];
}

void TReviewSession::ReloadReview()
{
    FStamp = StampNow();
    TReviewFile review;
    FWarnings.clear();
    bool unusable = false;
    if (FList && !LogFile().isEmpty() && FList->Count() > 0) {
        // Rows that cannot be used are passed over here; a change names them.
        if (!review.Read(TReviewFile::PathFor(LogFile()), FWarnings)) {
            review = TReviewFile();
            unusable = !FWarnings.isEmpty();
        }
    }
    FReviewProblem = unusable ? FWarnings.last() + QStringLiteral("; no verdict can be given until it is mended")
                         : QString();
    Adopt(review);
    SetProblem();
}

void TReviewSession::Adopt(const TReviewFile &review, bool change)
{
    if (change && FList && FList->Count() > 0 && FVerdicts.size() == size_t(FList->Count())
        && FRows.size() == FVerdicts.size()) {
        // This session's own change: the records it touched, not the whole log again.
        QStringList warnings;
        review.ApplyChange(*FList, FReview, FVerdicts, FRows, warnings);
        FReview = review;
        FWarnings << warnings;
        emit VerdictsChanged();
        return;
    }
    FReview = review;
    FVerdicts.clear();
    FRows.clear();
    if (FList && FList->Count() > 0) {
        QStringList warnings;
        FVerdicts = FReview.Apply(*FList, warnings);
        FRows = FReview.RowIndexes(*FList);
        FWarnings << warnings;
    }
    emit VerdictsChanged();
}

TReviewSession::TVerdictStep TReviewSession::SetVerdict(TVerdict verdict, const std::optional<QString> &note)
{
    Sync();
    if (!HasRecord() || LogFile().isEmpty())
        return TVerdictStep::NotWritten;
    TVerdictChange change;
    change.Verdict = verdict;
    change.Note = note;
    Change(FRecordIndex, change);
    // A verdict given here counts as called in the queue, even one the record already had.
    if (verdict != TVerdict::None && FQueue.Contains(FRecordIndex) && FQueue.Confirm(FRecordIndex))
        KeepQueuePlace(false);
    if (!FReviewMode || verdict == TVerdict::None)
        return TVerdictStep::Saved;
    if (!FQueue.IsEmpty())
        return NextInQueue() ? TVerdictStep::Stepped : TVerdictStep::QueueEnd;
    return NextFishWithoutVerdict() ? TVerdictStep::Stepped : TVerdictStep::NoFishLeft;
}

TVerdictOutcome TReviewSession::Change(int index, TVerdictChange change)
{
    if (!FList || index < 0 || index >= FList->Count() || LogFile().isEmpty())
        throw Exception(QStringLiteral("There is no record %1 to review").arg(qint64(index) + 1));
    change.Record = index + 1;
    change.Line = FList->Event(index)->LineNo();
    TVerdictOutcome outcome = TReviewStore(LogFile()).Change(change, FReviewer, ReviewTimeNow());
    FStamp = StampNow();
    FWarnings.clear();
    Adopt(outcome.Review, true);
    if (outcome.Changed)
        emit VerdictSaved(outcome.Step.Record, outcome.Step.Line);
    return outcome;
}

qint64 TReviewSession::Undo()
{
    return TakeBack(&TReviewStore::Undo);
}

qint64 TReviewSession::Redo()
{
    return TakeBack(&TReviewStore::Redo);
}

qint64 TReviewSession::TakeBack(TVerdictOutcome (TReviewStore::*step)(const QString &, const QString &))
{
    Sync();
    if (LogFile().isEmpty())
        return 0;
    TReviewStore store(LogFile());
    const TVerdictOutcome outcome = (store.*step)(FReviewer, ReviewTimeNow());
    if (!outcome.Changed)
        return 0;
    FStamp = StampNow();
    FWarnings.clear();
    Adopt(outcome.Review, true);
    emit VerdictSaved(outcome.Step.Record, outcome.Step.Line);
    SetRecordIndex(int(outcome.Record - 1));
    return outcome.Record;
}

void TReviewSession::SetReviewMode(bool on)
{
    if (on == FReviewMode)
        return;
    FReviewMode = on;
    emit ReviewModeChanged(on);
    if (!on)
        return;
    Sync();
    TakeUpQueue(true);
}

void TReviewSession::TakeUpQueue(bool move)
{
    if (!FReviewMode || !FList || FList->Count() == 0)
        return;
    const bool built = FQueue.IsEmpty();
    if (built) {
        FQueue.Build(*FList, FVerdicts, TQueueFilter::FishWithoutVerdict());
        if (FQueue.IsEmpty())
            return;
    }
    if (!move) {
        if (built)
            KeepQueuePlace(true);
        emit QueueChanged();
        return;
    }
    // Resumed where it was left, at the first record from there still without a verdict.
    const int from = FQueue.Place() >= 0 ? FQueue.Place() : (FQueue.Contains(FRecordIndex) ? FRecordIndex : 0);
    int at = FQueue.FirstOpenFrom(from, FVerdicts);
    if (at < 0)
        at = FQueue.Contains(from) ? from : FQueue.Records().front();
    if (at != FRecordIndex)
        SetRecordIndex(at);
    KeepQueuePlace(built);
    emit QueueChanged();
}

void TReviewSession::LoadQueue()
{
    QStringList warnings;
    if (!FList || !FQueue.Load(LogFile(), *FList, warnings))
        FQueue = TReviewQueue();
    emit QueueChanged();
}

void TReviewSession::KeepQueuePlace(bool records)
{
    if (FQueue.IsEmpty() || LogFile().isEmpty())
        return;
    FQueue.SetPlace(FRecordIndex);
    // The place is a convenience: a folder that cannot be written to does not stop a review.
    try {
        if (records)
            FQueue.Save(LogFile());
        else
            FQueue.SavePlace(LogFile());
    } catch (const Exception &) {
    }
}

bool TReviewSession::SetQueue(const TQueueFilter &filter)
{
    Sync();
    if (!FList)
        return false;
    TReviewQueue queue;
    queue.Build(*FList, FVerdicts, filter, &FQueue);
    if (queue.IsEmpty())
        return false;
    FQueue = queue;
    int at = FQueue.FirstOpenFrom(0, FVerdicts);
    if (at < 0)
        at = FQueue.Records().front();
    SetRecordIndex(at);
    KeepQueuePlace(true);
    emit QueueChanged();
    return true;
}

bool TReviewSession::NextInQueue()
{
    // A queue of records without a verdict goes round those called meanwhile (by another
    // reviewer, or gone back to on purpose).
    const int next =
        FQueue.Filter().Unreviewed ? FQueue.FirstOpenFrom(FRecordIndex + 1, FVerdicts) : FQueue.NextAfter(FRecordIndex);
    if (next < 0)
        return false;
    SetRecordIndex(next);
    KeepQueuePlace(false);
    emit QueueChanged();
    return true;
}

QString TReviewSession::QueueProgressText() const
{
    return FQueue.IsEmpty() ? QString() : FQueue.ProgressText(FVerdicts);
}

void TReviewSession::SetPictureSettings(const TPictureSettings &settings, bool keep)
{
    FPictures = settings;
    emit PictureSettingsChanged();
    if (keep)
        settings.Save(LogFile());
}

void TReviewSession::SetWatching(bool on)
{
    if (on == Watching())
        return;
    if (!on) {
        delete FWatcher;
        FWatcher = nullptr;
        return;
    }
    FWatcher = new QFileSystemWatcher(this);
    FSettle = new QTimer(this);
    FSettle->setSingleShot(true);
    FSettle->setInterval(SettleMs);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, FSettle, qOverload<>(&QTimer::start));
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, FSettle, qOverload<>(&QTimer::start));
    connect(FSettle, &QTimer::timeout, this, &TReviewSession::FileMayHaveChanged);
    Watch();
}

void TReviewSession::Watch()
{
    if (!FWatcher)
        return;
    const QStringList old = FWatcher->files() + FWatcher->directories();
    if (!old.isEmpty())
        FWatcher->removePaths(old);
    if (LogFile().isEmpty())
        return;
    // The folder tells of a review file that is created or renamed into place; the file
    // itself of a change in place.
    const QString dir = QFileInfo(LogFile()).absolutePath();
    if (QFileInfo(dir).isDir())
        FWatcher->addPath(dir);
    const QString review = TReviewFile::PathFor(LogFile());
    if (QFileInfo(review).isFile())
        FWatcher->addPath(review);
}

void TReviewSession::FileMayHaveChanged()
{
    if (!FList || LogFile().isEmpty())
        return;
    if (FList->IsLoading()) {
        FSettle->start();
        return;
    }
    const QString review = TReviewFile::PathFor(LogFile());
    if (FWatcher && QFileInfo(review).isFile() && !FWatcher->files().contains(review))
        FWatcher->addPath(review);
    if (StampNow() == FStamp)
        return;
    ReloadReview();
}

TReviewSession::TStamp TReviewSession::StampNow() const
{
    TStamp s;
    if (LogFile().isEmpty())
        return s;
    struct stat st {};
    if (::stat(QFile::encodeName(TReviewFile::PathFor(LogFile())).constData(), &st) != 0)
        return s;
    s.Exists = true;
    s.Size = qint64(st.st_size);
    s.Modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    s.Inode = quint64(st.st_ino);
    return s;
}
