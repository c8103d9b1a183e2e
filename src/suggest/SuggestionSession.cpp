#include "SuggestionSession.h"

#include "ShapedLog.h"
#include "platform/Exception.h"
#include "review/ReviewSession.h"

#include <QFileInfo>
#include <QPointer>

TSuggestionSession::TSuggestionSession(TReviewSession *session, QObject *parent)
    : QObject(parent), FSession(session), FThread([this] { Work(); })
{
    connect(FSession, &TReviewSession::ListChanged, this, &TSuggestionSession::Reset);
    // The verdicts of a log newly shown are read after ListChanged: the first learn waits for them.
    connect(FSession, &TReviewSession::VerdictsChanged, this, [this] {
        if (FSession->LogFile() != FFile)
            Reset();
        if (!FAsked)
            Learn();
    });
    connect(FSession, &TReviewSession::VerdictSaved, this, &TSuggestionSession::VerdictSaved);
}

TSuggestionSession::~TSuggestionSession()
{
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        FStop = true;
        FPending.reset();
    }
    FWake.notify_all();
    FThread.join();
}

void TSuggestionSession::Reset()
{
    FSuggestions.clear();
    FLearnedAt = QDateTime();
    FLearnedFrom = 0;
    FSinceLearn = 0;
    FFailure.clear();
    FFile = FSession->LogFile();
    FAsked = false;
    emit Changed();
}

void TSuggestionSession::VerdictSaved()
{
    if (FSession->LogFile() != FFile)
        Reset();
    if (++FSinceLearn >= RetrainEvery || FSuggestions.empty())
        Learn();
}

quint64 TSuggestionSession::Learn()
{
    FSinceLearn = 0;
    FAsked = true;
    auto job = std::make_unique<TJob>();
    job->Request = ++FRequested;
    job->File = FSession->LogFile();
    job->Verdicts = FSession->Verdicts();
    FLearning = !job->File.isEmpty();
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        // Only the latest request is worth learning: an older one still waiting is dropped.
        FPending = std::move(job);
    }
    FWake.notify_one();
    emit Changed();
    return FRequested;
}

bool TSuggestionSession::TakeResult(TResult result)
{
    if (result.Request != FRequested || result.File != FSession->LogFile())
        return false;
    FLearning = false;
    FFailure = result.Failure;
    FSuggestions = std::move(result.Suggestions);
    if (FFailure.isEmpty()) {
        FLearnedAt = QDateTime::currentDateTime();
        FLearnedFrom = result.Verdicts;
    }
    emit Changed();
    return true;
}

void TSuggestionSession::WaitIdle()
{
    std::unique_lock<std::mutex> lock(FMutex);
    FIdle.wait(lock, [this] { return !FPending && !FBusy; });
}

void TSuggestionSession::Work()
{
    // The shapes of the last log read, kept while the file stays the same.
    QString shapesOf;
    QDateTime shapesStamp;
    qint64 shapesSize = -1;
    TShapedLog log;
    for (;;) {
        std::unique_ptr<TJob> job;
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FBusy = false;
            FIdle.notify_all();
            FWake.wait(lock, [this] { return FStop || FPending; });
            if (FStop)
                return;
            job = std::move(FPending);
            FBusy = true;
        }
        TResult result;
        result.Request = job->Request;
        result.File = job->File;
        try {
            if (job->File.isEmpty())
                throw Exception(QString());
            const QFileInfo info(job->File);
            if (job->File != shapesOf || info.lastModified() != shapesStamp || info.size() != shapesSize) {
                log = TShapedLog();
                log.Read(job->File, false, true);
                shapesOf = job->File;
                shapesStamp = info.lastModified();
                shapesSize = info.size();
            }
            std::vector<TTrainingRow> rows;
            const size_t n = std::min(log.Shapes.size(), job->Verdicts.size());
            for (size_t i = 0; i < n; ++i)
                if (TVerdictModel::ClassOf(job->Verdicts[i]) >= 0)
                    rows.push_back(TTrainingRow{log.Shapes[i], job->Verdicts[i]});
            TVerdictModel model;
            model.Train(rows);
            result.Suggestions.resize(log.Shapes.size());
            model.Predict(log.Shapes.data(), log.Shapes.size(), result.Suggestions.data());
            result.Verdicts = int(rows.size());
        } catch (const Exception &e) {
            result.Suggestions.clear();
            result.Failure = e.Message();
        }
        // Handed to the session's thread; dropped there if the session has gone.
        QMetaObject::invokeMethod(
            this, [this, r = std::move(result)]() mutable { TakeResult(std::move(r)); }, Qt::QueuedConnection);
    }
}

TSuggestion TSuggestionSession::Suggestion(int index) const
{
    return index >= 0 && size_t(index) < FSuggestions.size() ? FSuggestions[size_t(index)] : TSuggestion();
}

QString TSuggestionSession::Caption(const TSuggestion &s)
{
    if (s.Verdict == TVerdict::None)
        return QString();
    const QString v = VerdictCaption(s.Verdict).section(QStringLiteral(": "), 1);
    return QStringLiteral("Suggested: %1 (%2)").arg(v).arg(double(s.Confidence), 0, 'f', 2);
}

QString TSuggestionSession::Caption(int index) const
{
    return Caption(Suggestion(index));
}

QString TSuggestionSession::StatusText() const
{
    if (FLearning)
        return QStringLiteral("Learning suggestions from the verdicts...");
    if (!FFailure.isEmpty())
        return QStringLiteral("No suggestions: ") + FFailure;
    if (FLearnedAt.isValid())
        return QStringLiteral("Learned at %1 from %2 verdicts")
            .arg(FLearnedAt.toString(QStringLiteral("HH:mm")))
            .arg(FLearnedFrom);
    return QString();
}
