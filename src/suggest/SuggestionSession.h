#pragma once

#include "VerdictModel.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TReviewSession;

// The suggested verdicts of the log a review session shows, without widgets. The model is
// learned on a worker thread when the log is shown and again after every RetrainEvery new
// verdicts; each request is numbered and a result of an older request than the latest is
// dropped, so a slow learn never overwrites a newer one. The trace shapes of a log are
// read once on the worker and kept there for the next learns.
class TSuggestionSession : public QObject {
    Q_OBJECT
public:
    static constexpr int RetrainEvery = 25;

    explicit TSuggestionSession(TReviewSession *session, QObject *parent = nullptr);
    ~TSuggestionSession() override;

    // Record index's suggestion; Verdict None while there is no model for the log shown.
    TSuggestion Suggestion(int index) const;
    // "Suggested: Up (0.97)"; empty without a suggestion.
    QString Caption(int index) const;
    static QString Caption(const TSuggestion &s);
    // "Learned at 14:05 from 400 verdicts", "Learning from 420 verdicts...", or why there
    // is no model ("No suggestions: 12 verdicts of up, down or not-fish, 20 needed").
    QString StatusText() const;
    QDateTime LearnedAt() const { return FLearnedAt; }
    int LearnedFrom() const { return FLearnedFrom; }

    // Asks for a model learned from the verdicts now; returns the request's number.
    quint64 Learn();
    quint64 LatestRequest() const { return FRequested; }

    // What a learn gives back.
    struct TResult {
        quint64 Request = 0;
        QString File;
        std::vector<TSuggestion> Suggestions; // by record index; empty when Failure is set
        int Verdicts = 0;
        QString Failure;
    };
    // Takes a result on the session's thread: false, and nothing changes, when a newer
    // request was made since, or the log shown is another.
    bool TakeResult(TResult result);

    // Waits until the worker has nothing left to do (for tests and benchmarks).
    void WaitIdle();

signals:
    // The suggestions or the status changed.
    void Changed();

private:
    struct TJob {
        quint64 Request = 0;
        QString File;
        std::vector<TVerdict> Verdicts;
    };
    void Work();
    void Reset();
    void VerdictSaved();

    TReviewSession *FSession;
    quint64 FRequested = 0;
    QString FFile;
    std::vector<TSuggestion> FSuggestions;
    QDateTime FLearnedAt;
    int FLearnedFrom = 0;
    int FSinceLearn = 0;
    QString FFailure;
    bool FLearning = false;
    bool FAsked = false; // a learn was asked for since the log was shown

    std::mutex FMutex;
    std::condition_variable FWake, FIdle;
    std::unique_ptr<TJob> FPending;
    bool FBusy = false, FStop = false;
    std::thread FThread; // last: it starts with everything above made
};
