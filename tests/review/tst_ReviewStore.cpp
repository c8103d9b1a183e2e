#include "TestSupport.h"
#include "review/ReviewStore.h"
#include "platform/Exception.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

namespace {
TVerdictChange Call(qint64 record, TVerdict verdict)
{
    TVerdictChange c;
    c.Record = record;
    c.Line = 2 * record - 1;
    c.Verdict = verdict;
    return c;
}

QString VerdictOf(const TReviewStore &store, qint64 record)
{
    TReviewFile review;
    QStringList warnings;
    if (!review.Read(store.ReviewPath(), warnings))
        return QStringLiteral("<unreadable>");
    const TReviewRow *row = review.RowOf(record);
    return row ? row->Verdict : QString();
}
} // namespace

class tst_ReviewStore : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { TReviewStore::SetLockWaitMs(10000); }
    void changeWritesRowAndHistory();
    void undoAndRedoFromHistory();
    void undoKeepsToOwnChanges();
    void undoRefusedWhenChangedSince();
    void notesComeBackWithUndo();
    void speciesInHistoryAndUndo_data();
    void speciesInHistoryAndUndo();
    void lockWaitsThenFails();
    void reviewerAndTime();

private:
    QString Log(const char *name) { return FFiles.Write(QString::fromLatin1(name), "S\r\n"); }
    TestFiles FFiles;
};

void tst_ReviewStore::changeWritesRowAndHistory()
{
    TReviewStore store(Log("a.lg2"));
    TVerdictOutcome out = store.Change(Call(3, TVerdict::Up), QStringLiteral("ann"), QStringLiteral("t1"));
    QVERIFY(out.Changed);
    QCOMPARE(ReadAll(store.ReviewPath()),
             QByteArray("record,line,verdict,note,species,reviewer,time\r\n3,5,up,,,ann,t1\r\n"));
    // The same call again writes nothing, not even history.
    out = store.Change(Call(3, TVerdict::Up), QStringLiteral("ann"), QStringLiteral("t2"));
    QVERIFY(!out.Changed);
    TVerdictChange note;
    note.Record = 3;
    note.Line = 5;
    note.ChangeVerdict = false;
    note.Note = QStringLiteral("big");
    note.Species = QStringLiteral("salmon");
    QVERIFY(store.Change(note, QStringLiteral("bo"), QStringLiteral("t3")).Changed);
    QVERIFY(store.Change(Call(3, TVerdict::None), QStringLiteral("bo"), QStringLiteral("t4")).Changed);
    QCOMPARE(ReadAll(store.HistoryPath()), QByteArray("time,reviewer,record,line,old,new,note,species\r\n"
                                                      "t1,ann,3,5,,up,,\r\n"
                                                      "t3,bo,3,5,up,up,big,salmon\r\n"
                                                      "t4,bo,3,5,up,,big,salmon\r\n"));
    QCOMPARE(ReadAll(store.ReviewPath()),
             QByteArray("record,line,verdict,note,species,reviewer,time\r\n3,5,,big,salmon,bo,t4\r\n"));
}

void tst_ReviewStore::undoAndRedoFromHistory()
{
    const QString log = Log("b.lg2");
    {
        TReviewStore store(log);
        store.Change(Call(1, TVerdict::Up), "ann", "t");
        store.Change(Call(2, TVerdict::Down), "ann", "t");
        store.Change(Call(2, TVerdict::NotFish), "ann", "t");
    }
    // Another store, as after a restart: the history alone tells what to take back.
    TReviewStore store(log);
    QCOMPARE(store.UndoRecord("ann"), qint64(2));
    QCOMPARE(store.RedoRecord("ann"), qint64(0));
    TVerdictOutcome out = store.Undo("ann", "t");
    QVERIFY(out.Changed);
    QCOMPARE(out.Record, qint64(2));
    QCOMPARE(VerdictOf(store, 2), QStringLiteral("down"));
    QVERIFY(store.Undo("ann", "t").Changed);
    QCOMPARE(VerdictOf(store, 2), QString());
    QVERIFY(store.Undo("ann", "t").Changed);
    QCOMPARE(VerdictOf(store, 1), QString());
    QVERIFY(!store.Undo("ann", "t").Changed); // nothing left
    QCOMPARE(store.Redo("ann", "t").Record, qint64(1));
    QCOMPARE(VerdictOf(store, 1), QStringLiteral("up"));
    QCOMPARE(store.Redo("ann", "t").Record, qint64(2));
    QCOMPARE(VerdictOf(store, 2), QStringLiteral("down"));
    // A new change ends what can be given back.
    store.Change(Call(1, TVerdict::Unsure), "ann", "t");
    QVERIFY(!store.Redo("ann", "t").Changed);
    QCOMPARE(store.UndoRecord("ann"), qint64(1));
    // Every undo and redo went through the history too.
    QCOMPARE(store.ReadHistory().size(), size_t(3 + 3 + 2 + 1));
}

void tst_ReviewStore::undoKeepsToOwnChanges()
{
    TReviewStore store(Log("c.lg2"));
    store.Change(Call(1, TVerdict::Up), "ann", "t");
    store.Change(Call(2, TVerdict::Down), "bo", "t");
    QCOMPARE(store.Undo("ann", "t").Record, qint64(1));
    QCOMPARE(VerdictOf(store, 1), QString());
    QCOMPARE(VerdictOf(store, 2), QStringLiteral("down"));
    QVERIFY(!store.Undo("ann", "t").Changed);
}

void tst_ReviewStore::undoRefusedWhenChangedSince()
{
    TReviewStore store(Log("d.lg2"));
    store.Change(Call(4, TVerdict::Up), "ann", "t");
    store.Change(Call(4, TVerdict::Down), "bo", "t");
    const QByteArray before = ReadAll(store.ReviewPath());
    try {
        store.Undo("ann", "t");
        QFAIL("an undo over another reviewer's change went through");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(),
                 QStringLiteral("Record 4 was changed since (its verdict is now down); nothing was changed"));
    }
    QCOMPARE(ReadAll(store.ReviewPath()), before);
}

void tst_ReviewStore::notesComeBackWithUndo()
{
    TReviewStore store(Log("e.lg2"));
    TVerdictChange c = Call(1, TVerdict::Up);
    c.Note = QStringLiteral("first");
    store.Change(c, "ann", "t");
    c.Verdict = TVerdict::Down;
    c.Note = QStringLiteral("second");
    store.Change(c, "ann", "t");
    store.Undo("ann", "t");
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Read(store.ReviewPath(), warnings));
    QCOMPARE(review.RowOf(1)->Verdict, QStringLiteral("up"));
    QCOMPARE(review.RowOf(1)->Note, QStringLiteral("first"));
    store.Redo("ann", "t");
    QVERIFY(review.Read(store.ReviewPath(), warnings));
    QCOMPARE(review.RowOf(1)->Note, QStringLiteral("second"));
}

void tst_ReviewStore::speciesInHistoryAndUndo_data()
{
    QTest::addColumn<QByteArray>("history"); // before the changes; empty: none yet
    QTest::newRow("new history") << QByteArray();
    QTest::newRow("history without species")
        << QByteArray("time,reviewer,record,line,old,new,note\r\nt,bob,2,3,,down,kept\r\n");
}

void tst_ReviewStore::speciesInHistoryAndUndo()
{
    QFETCH(QByteArray, history);
    TReviewStore store(Log(history.isEmpty() ? "s.lg2" : "old.lg2"));
    if (!history.isEmpty())
        FFiles.Write(QStringLiteral("old.lg2.review-history.csv"), history);
    TVerdictChange c = Call(1, TVerdict::Up);
    c.Species = QStringLiteral("Salmon");
    store.Change(c, "ann", "t");
    c.ChangeVerdict = false;
    c.Species = QStringLiteral("Trout");
    QVERIFY(store.Change(c, "ann", "t").Changed);
    const std::vector<TReviewHistoryRow> rows = store.ReadHistory();
    QCOMPARE(rows.size(), size_t(history.isEmpty() ? 2 : 3));
    QCOMPARE(rows.back().Species, QStringLiteral("Trout"));
    QCOMPARE(rows.back().New, QStringLiteral("up"));
    if (!history.isEmpty()) {
        QCOMPARE(rows.front().Record, 2);
        QCOMPARE(rows.front().Note, QStringLiteral("kept"));
        QCOMPARE(rows.front().Species, QString());
    }
    // A species change alone is undone and redone like a verdict.
    QCOMPARE(store.Undo("ann", "t").Record, 1);
    TReviewFile review;
    QStringList warnings;
    QVERIFY(review.Read(store.ReviewPath(), warnings));
    QCOMPARE(review.RowOf(1)->Species, QStringLiteral("Salmon"));
    QCOMPARE(review.RowOf(1)->Verdict, QStringLiteral("up"));
    QVERIFY(store.Redo("ann", "t").Changed);
    QVERIFY(review.Read(store.ReviewPath(), warnings));
    QCOMPARE(review.RowOf(1)->Species, QStringLiteral("Trout"));
    QCOMPARE(store.ReadHistory().size(), rows.size() + 2);
}

void tst_ReviewStore::lockWaitsThenFails()
{
    TReviewStore store(Log("f.lg2"));
    const int fd = ::open(QFile::encodeName(store.LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // A lock of another open file description counts, also within one process.
    QCOMPARE(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    TReviewStore::SetLockWaitMs(300);
    QElapsedTimer clock;
    clock.start();
    try {
        store.Change(Call(1, TVerdict::Up), "ann", "t");
        QFAIL("a change went through a held lock");
    } catch (const Exception &e) {
        QCOMPARE(e.Message(), store.ReviewPath() + QStringLiteral(" is being changed by another program; try again"));
    }
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(!QFileInfo::exists(store.ReviewPath()));
    ::close(fd);
    QVERIFY(store.Change(Call(1, TVerdict::Up), "ann", "t").Changed);
}

void tst_ReviewStore::reviewerAndTime()
{
    qputenv("VARLUNE_REVIEWER", "Kim Lee");
    QCOMPARE(CurrentReviewer(), QStringLiteral("Kim Lee"));
    qputenv("VARLUNE_REVIEWER", "");
    QProcess id;
    id.start(QStringLiteral("id"), {QStringLiteral("-un")});
    QVERIFY(id.waitForFinished(10000));
    QCOMPARE(CurrentReviewer(), QString::fromLocal8Bit(id.readAllStandardOutput().trimmed()));
    qunsetenv("VARLUNE_REVIEWER");
    const QString now = ReviewTimeNow();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                 .match(now)
                 .hasMatch(),
             qPrintable(now));
    QVERIFY(QDateTime::fromString(now, Qt::ISODate).isValid());
}

QTEST_GUILESS_MAIN(tst_ReviewStore)
#include "tst_ReviewStore.moc"
