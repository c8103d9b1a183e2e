#include "LogGenerator.h"
#include "TestSupport.h"
#include "eventlog/EventList.h"
#include "review/ReviewSession.h"
#include "suggest/SuggestionSession.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
// A labelled log of events whose review file gives the truth of every step-th record
// (step 0: no review file). truth: "up", "down" or "not-fish" by record index.
QString LabelledLog(TestFiles &files, int events, int step, std::vector<TVerdict> &truth)
{
    const QString log = files.Path(QStringLiteral("lab.lg2"));
    TLogGenOptions o;
    o.Seed = 41;
    o.TargetEvents = events;
    o.Labelled = true;
    const TLogGenSummary s = GenerateLogFile(o, log.toStdString());
    QByteArray review = "record,line,verdict,note,species,reviewer,time\r\n";
    for (size_t i = 0; i < s.EventList.size(); ++i) {
        TVerdict v = TVerdict::None;
        ParseVerdict(QString::fromLatin1(TruthVerdict(s.EventList[i].Shape)), v);
        truth.push_back(v);
        if (step > 0 && (i + 1) % size_t(step) == 0)
            review += QByteArray::number(qint64(i + 1)) + ',' + QByteArray::number(s.EventList[i].LineNo) + ',' +
                      TruthVerdict(s.EventList[i].Shape) + ",,,t,2027-01-01T00:00:00+00:00\r\n";
    }
    if (step > 0)
        files.Write(QStringLiteral("lab.lg2.review.csv"), review);
    return log;
}

// The worker's results handed back and taken.
void Settle(TSuggestionSession &s)
{
    s.WaitIdle();
    QCoreApplication::processEvents();
}

// A session showing a labelled log, its first learn done.
struct TRig {
    TestFiles Files;
    std::vector<TVerdict> Truth;
    QString Log;
    TEventList List;
    TReviewSession Session;
    TSuggestionSession Suggestions{&Session};
    TRig(int events, int step)
    {
        Log = LabelledLog(Files, events, step, Truth);
        List.LoadFromFile(Log);
        Session.SetList(&List);
        Settle(Suggestions);
    }
};
} // namespace

class tst_SuggestionSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("VARLUNE_REVIEWER", "tester"); }
    void learnsWhenShown();
    void tooFewVerdicts();
    void staleResultDropped();
    void learnsAgainAfterEnoughVerdicts();
};

void tst_SuggestionSession::learnsWhenShown()
{
    TestFiles files;
    std::vector<TVerdict> truth;
    const QString log = LabelledLog(files, 600, 6, truth);
    TEventList list;
    list.LoadFromFile(log);
    TReviewSession session;
    TSuggestionSession suggestions(&session);
    QVERIFY(suggestions.Caption(0).isEmpty());
    session.SetList(&list);
    QCOMPARE(suggestions.StatusText(), QStringLiteral("Learning suggestions from the verdicts..."));
    Settle(suggestions);
    QCOMPARE(suggestions.LearnedFrom(), 100);
    QVERIFY(suggestions.LearnedAt().isValid());
    QCOMPARE(suggestions.StatusText(),
             QStringLiteral("Learned at %1 from 100 verdicts").arg(suggestions.LearnedAt().toString(QStringLiteral("HH:mm"))));
    int agreed = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const TSuggestion s = suggestions.Suggestion(i);
        QVERIFY(s.Verdict != TVerdict::None);
        agreed += s.Verdict == truth[size_t(i)];
    }
    QVERIFY2(agreed > list.Count() * 9 / 10, qPrintable(QString::number(agreed)));
    const TSuggestion first = suggestions.Suggestion(0);
    QCOMPARE(suggestions.Caption(0), QStringLiteral("Suggested: %1 (%2)")
                                         .arg(VerdictCaption(first.Verdict).section(QStringLiteral(": "), 1))
                                         .arg(double(first.Confidence), 0, 'f', 2));
    QVERIFY(suggestions.Suggestion(list.Count()).Verdict == TVerdict::None);
}

void tst_SuggestionSession::tooFewVerdicts()
{
    TRig rig(100, 10);
    TSuggestionSession &suggestions = rig.Suggestions;
    QCOMPARE(suggestions.StatusText(),
             QStringLiteral("No suggestions: 10 verdicts of up, down or not-fish: a model needs at least 20"));
    QVERIFY(suggestions.Caption(0).isEmpty());
}

// Results come back numbered: one of an older request than the latest is dropped, and so
// is one for a log no longer shown.
void tst_SuggestionSession::staleResultDropped()
{
    TRig rig(300, 5);
    TSuggestionSession &suggestions = rig.Suggestions;
    const QString &log = rig.Log;
    const TEventList &list = rig.List;
    const quint64 older = suggestions.Learn();
    const quint64 newer = suggestions.Learn();
    QCOMPARE(newer, older + 1);
    QSignalSpy changed(&suggestions, &TSuggestionSession::Changed);
    TSuggestionSession::TResult stale;
    stale.Request = older;
    stale.File = log;
    stale.Suggestions.assign(size_t(list.Count()), TSuggestion{TVerdict::Down, 1.0f});
    stale.Verdicts = 1;
    QVERIFY(!suggestions.TakeResult(stale));
    TSuggestionSession::TResult elsewhere = stale;
    elsewhere.Request = newer;
    elsewhere.File = rig.Files.Path(QStringLiteral("other.lg2"));
    QVERIFY(!suggestions.TakeResult(elsewhere));
    QCOMPARE(changed.count(), 0);
    // The worker's own answer to the latest request is the one that stands.
    Settle(suggestions);
    QCOMPARE(suggestions.LatestRequest(), newer);
    QCOMPARE(suggestions.LearnedFrom(), 60);
    QVERIFY(changed.count() >= 1);
    TSuggestionSession::TResult current = stale;
    current.Request = newer;
    QVERIFY(suggestions.TakeResult(current));
    QCOMPARE(suggestions.Suggestion(0).Verdict, TVerdict::Down);
}

// Every RetrainEvery verdicts given through the session ask for a new model, not fewer.
void tst_SuggestionSession::learnsAgainAfterEnoughVerdicts()
{
    TRig rig(300, 10);
    TSuggestionSession &suggestions = rig.Suggestions;
    QCOMPARE(suggestions.LearnedFrom(), 30);
    const quint64 first = suggestions.LatestRequest();
    int given = 0;
    for (int i = 0; i < rig.List.Count() && given < TSuggestionSession::RetrainEvery; ++i) {
        if ((i + 1) % 10 == 0)
            continue;
        TVerdictChange change;
        change.Verdict = rig.Truth[size_t(i)];
        rig.Session.Change(i, change);
        ++given;
        QCOMPARE(suggestions.LatestRequest(), given < TSuggestionSession::RetrainEvery ? first : first + 1);
    }
    Settle(suggestions);
    QCOMPARE(suggestions.LearnedFrom(), 30 + TSuggestionSession::RetrainEvery);
}

QTEST_GUILESS_MAIN(tst_SuggestionSession)
#include "tst_SuggestionSession.moc"
