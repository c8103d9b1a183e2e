#include "LogBuilder.h"
#include "TestSupport.h"
#include "eventlog/DataFile.h"
#include "eventlog/EventList.h"
#include "eventlog/EventSelection.h"
#include "eventlog/TraceReader.h"

#include <QBuffer>
#include <QSet>
#include <QTest>

namespace {
QList<int> Trace(TEventList &list, int index)
{
    QList<int> got;
    TEvent *e = list.Event(index);
    TTraceReader(list).FillSeries(e->Channel(), e, [&got](int v) { got.append(v); });
    return got;
}

// What the viewer shows of an event: its caption, kind, finished state and trace.
struct Shown {
    QString Caption;
    bool Finished;
    QList<int> Samples;
    bool operator==(const Shown &o) const
    {
        return Caption == o.Caption && Finished == o.Finished && Samples == o.Samples;
    }
};

Shown ShowEvent(TEventList &list, int index)
{
    return {list.Caption(index), list.Event(index)->Finished(), Trace(list, index)};
}

// A log with everything a selection has to keep apart: four channels whose traces
// overlap on shared data lines, a chain of three start records before one finish, a
// start record the reader skips inside that chain, an odd-length data line, lines
// ended by CR NUL, a stray finish record, and a trace still open at the end.
QByteArray MixedLog()
{
    LogBuilder b;
    b.Start('1', 1).Data({{1, 10}, {2, 99}, {1, 11}});      // 0: ch1, chain 0-2
    b.Start('2', 2, 'D').Data({{2, 20}, {1, 12}, {3, 77}}); // 1: ch2
    b.Line("S 99/99/99 99:99:99 001 1 U 002");              // skipped by the reader
    b.Data({{1, 13}, {2, 21}});
    b.Start('1', 3).Data({{1, 14}, {2, 22}}); // 2: ch1 continues 0
    b.Finish('2');                            // ch2 ends: 1 finished
    b.Line("D " + QByteArray("A") /* odd: ch1, value 0x10 */);
    b.Start('1', 4, 'E').Data({{1, -5}}); // 3: ch1 continues, finished below
    b.Finish('1');
    b.Finish('1');                            // stray: changes nothing
    b.Start('3', 5).Data({{3, 30}, {4, 40}}); // 4: ch3
    QByteArray text = b.Text();
    text += QByteArray("F 3\r\0", 5); // CR NUL ends a line too
    LogBuilder c;
    c.Start('4', 6).Data({{4, 41}, {1, 50}}); // 5: ch4, alone
    c.Finish('4');
    c.Start('1', 7).Data({{1, 51}, {4, 42}}); // 6: ch1 again, open to the end
    c.Start('2', 8).Data({{2, 23}, {1, 52}}); // 7: ch2, open to the end
    return text + c.Text();
}
} // namespace

class tst_EventSelection : public QObject {
    Q_OBJECT
private slots:
    void readsBackAsTicked_data();
    void readsBackAsTicked();
    void chosenSamplesOnlyKeepsNoOtherChannel();
    void emptyDataRecords_data();
    void emptyDataRecords();
    void nothingChosenWritesNothing();
    void sourceGoneIsAnError();

private:
    TestFiles FFiles;
};

void tst_EventSelection::readsBackAsTicked_data()
{
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QList<int>>("written"); // the events the copy must hold, by source index
    for (const auto format : {TSelectionFormat::AsRecorded, TSelectionFormat::ChosenSamplesOnly}) {
        const char *f = format == TSelectionFormat::AsRecorded ? "as recorded" : "own samples";
        QTest::addRow("%s: middle of a chain brings the chain", f) << QList<int>{2} << QList<int>{0, 2, 3};
        QTest::addRow("%s: one overlapping trace", f) << QList<int>{1} << QList<int>{1};
        QTest::addRow("%s: a trace ended by CR NUL", f) << QList<int>{4} << QList<int>{4};
        QTest::addRow("%s: open at the end of the file", f) << QList<int>{6, 7} << QList<int>{6, 7};
        QTest::addRow("%s: every event", f) << QList<int>{0, 1, 2, 3, 4, 5, 6, 7} << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::addRow("%s: two channels apart", f) << QList<int>{5, 3} << QList<int>{0, 2, 3, 5};
    }
}

void tst_EventSelection::readsBackAsTicked()
{
    QFETCH(QList<int>, chosen);
    QFETCH(QList<int>, written);
    const bool ownSamples = QByteArray(QTest::currentDataTag()).startsWith("own");
    ScriptedResponder boxes;
    boxes.AllowAny(); // the skipped start record is reported while loading
    TEventList source;
    source.LoadFromFile(FFiles.Write(QStringLiteral("source.lg2"), MixedLog()));
    QCOMPARE(source.Count(), 8);

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const QSet<int> set(chosen.begin(), chosen.end());
    WriteEventSelection(
        source, [&set](int i) { return set.contains(i); },
        ownSamples ? TSelectionFormat::ChosenSamplesOnly : TSelectionFormat::AsRecorded, out);
    out.close();
    QVERIFY(out.data().endsWith("\r\n"));
    QVERIFY(!out.data().contains('\0'));

    TEventList copy;
    copy.LoadFromFile(FFiles.Write(QStringLiteral("copy.lg2"), out.data()));
    QCOMPARE(copy.Count(), written.size());
    for (int k = 0; k < written.size(); ++k) {
        const Shown want = ShowEvent(source, written[k]);
        const Shown got = ShowEvent(copy, k);
        QCOMPARE(got.Caption, want.Caption);
        QCOMPARE(got.Finished, want.Finished);
        QCOMPARE(got.Samples, want.Samples);
    }
}

void tst_EventSelection::chosenSamplesOnlyKeepsNoOtherChannel()
{
    ScriptedResponder boxes;
    boxes.AllowAny();
    TEventList source;
    source.LoadFromFile(FFiles.Write(QStringLiteral("source.lg2"), MixedLog()));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    WriteEventSelection(
        source, [](int i) { return i == 1; }, TSelectionFormat::ChosenSamplesOnly, out);
    // Channel 2's own trace: its start, the data lines with its samples only, its finish.
    const QList<QByteArray> lines = out.data().split('\n');
    QCOMPARE(lines.first(), QByteArray("S 01/02/03 04:05:02 001 2 D 002\r"));
    for (const QByteArray &l : lines) {
        if (!l.startsWith("D "))
            continue;
        for (int k = 1;; ++k) {
            TDataPair p;
            try {
                p = TDataFile::GetDataPair(l.chopped(1), k);
            } catch (const EEndOfLine &) {
                break;
            }
            QCOMPARE(p.Channel, 2);
        }
    }
    QCOMPARE(lines.at(lines.size() - 2), QByteArray("F 2\r"));
    // The as-recorded copy keeps channel 1's samples on the shared lines.
    QBuffer recorded;
    recorded.open(QIODevice::WriteOnly);
    WriteEventSelection(
        source, [](int i) { return i == 1; }, TSelectionFormat::AsRecorded, recorded);
    QVERIFY(recorded.data().size() > out.data().size());
}

// A data record that holds no sample of a chosen trace (none at all, or only other
// channels') is left out of a chosen-samples copy and kept in an as-recorded one.
void tst_EventSelection::emptyDataRecords_data()
{
    QTest::addColumn<bool>("ownSamples");
    QTest::addColumn<QByteArray>("expected");
    LogBuilder own;
    own.Start('1').Data({{1, 10}}).Data({{1, 11}}).Finish('1');
    LogBuilder recorded;
    recorded.Start('1').Data({{1, 10}}).Line("D ").Data({{2, 5}, {3, -7}}).Line("D ").Data({{1, 11}}).Finish('1');
    QTest::newRow("chosen samples") << true << own.Text();
    QTest::newRow("as recorded") << false << recorded.Text();
}

void tst_EventSelection::emptyDataRecords()
{
    QFETCH(bool, ownSamples);
    QFETCH(QByteArray, expected);
    LogBuilder b;
    b.Start('1').Data({{1, 10}}).Line("D ").Data({{2, 5}, {3, -7}}).Line("D ").Data({{1, 11}}).Finish('1');
    TEventList source;
    source.LoadFromFile(FFiles.Write(QStringLiteral("empty-records.lg2"), b.Text()));
    QCOMPARE(source.Count(), 1);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    WriteEventSelection(
        source, [](int) { return true; },
        ownSamples ? TSelectionFormat::ChosenSamplesOnly : TSelectionFormat::AsRecorded, out);
    QCOMPARE(out.data(), expected);
    TEventList back;
    back.LoadFromFile(FFiles.Write(QStringLiteral("copy.lg2"), out.data()));
    QCOMPARE(Trace(back, 0), (QList<int>{10, 11}));
}

void tst_EventSelection::nothingChosenWritesNothing()
{
    TEventList source;
    source.LoadFromFile(
        FFiles.Write(QStringLiteral("plain.lg2"), LogBuilder().Start('1').Samples(1, 5).Finish('1').Text()));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    WriteEventSelection(
        source, [](int) { return false; }, TSelectionFormat::AsRecorded, out);
    QCOMPARE(out.data(), QByteArray());
}

void tst_EventSelection::sourceGoneIsAnError()
{
    const QString path =
        FFiles.Write(QStringLiteral("gone.lg2"), LogBuilder().Start('1').Samples(1, 5).Finish('1').Text());
    TEventList source;
    source.LoadFromFile(path);
    source.DataFile()->Close();
    QVERIFY(QFile::remove(path));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY_THROWS_EXCEPTION(EFileNotFound, WriteEventSelection(
                                                source, [](int) { return true; }, TSelectionFormat::AsRecorded, out));
}

QTEST_GUILESS_MAIN(tst_EventSelection)
#include "tst_EventSelection.moc"
