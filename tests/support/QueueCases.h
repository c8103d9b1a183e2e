#pragma once

#include "LogRecords.h"

#include <QList>
#include <QStringList>
#include <QTest>

// The review queue's filters on one small log, for the queue itself and for varlune-cli
// queue alike. Records 1 to 10 start a minute apart from 01/03/25 10:00:07:
//  1 fish ch1 up    2 fish ch2 down   3 event ch1   4 dummy ch3   5 fish ch3 up
//  6 fish ch4 down  7 fish ch1 down   8 event ch2   9 fish ch2 up 10 fish ch1 up
// Verdicts: 1 up (agrees), 2 up (another direction), 3 up (a fish the counter did not
// call), 5 not-fish (of a fish), 6 down (agrees), 9 unsure.
inline QList<QByteArray> QueueLogLines()
{
    struct {
        int Channel;
        char Direction;
        bool Dummy;
    } const recs[] = {{1, 'U', false}, {2, 'D', false}, {1, 'E', false}, {3, 'D', true},  {3, 'U', false},
                      {4, 'D', false}, {1, 'D', false}, {2, 'E', false}, {2, 'U', false}, {1, 'U', false}};
    QList<QByteArray> lines;
    int minute = 0;
    for (const auto &r : recs) {
        const QByteArray when = QByteArray("01/03/25 10:0") + QByteArray::number(minute++) + ":07";
        lines << StartRecord(when.constData(), r.Channel, r.Direction, r.Dummy) << "F " + QByteArray::number(r.Channel);
    }
    return lines;
}

struct TQueueVerdict {
    int Record;
    const char *Verdict;
};
inline QList<TQueueVerdict> QueueVerdicts()
{
    return {{1, "up"}, {2, "up"}, {3, "up"}, {5, "not-fish"}, {6, "down"}, {9, "unsure"}};
}

// Rows of (options, record numbers the queue takes).
inline void QueueCases()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("records");
    QTest::newRow("no filter: every record") << QStringList{} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("one channel") << QStringList{"--channel", "1"} << QList<int>{1, 3, 7, 10};
    QTest::newRow("two channels") << QStringList{"--channel", "2,4"} << QList<int>{2, 6, 8, 9};
    QTest::newRow("fish up") << QStringList{"--direction", "up"} << QList<int>{1, 5, 9, 10};
    QTest::newRow("fish down, not the dummy marked D") << QStringList{"--direction", "down"} << QList<int>{2, 6, 7};
    QTest::newRow("events") << QStringList{"--kind", "event"} << QList<int>{3, 8};
    QTest::newRow("dummies") << QStringList{"--kind", "dummy"} << QList<int>{4};
    QTest::newRow("fish down on channel 1")
        << QStringList{"--kind", "fish", "--channel", "1", "--direction", "down"} << QList<int>{7};
    QTest::newRow("from a start: included")
        << QStringList{"--from", "2025-03-01 10:05:07"} << QList<int>{6, 7, 8, 9, 10};
    QTest::newRow("to a start: included") << QStringList{"--to", "2025-03-01 10:02:07"} << QList<int>{1, 2, 3};
    QTest::newRow("both ends on starts") << QStringList{"--from", "2025-03-01 10:03:07", "--to", "2025-03-01 10:05:07"}
                                         << QList<int>{4, 5, 6};
    QTest::newRow("minutes: an end takes the whole minute")
        << QStringList{"--from", "2025-03-01 10:03", "--to", "2025-03-01 10:04"} << QList<int>{4, 5};
    QTest::newRow("a start after the minute begins")
        << QStringList{"--from", "2025-03-01 10:03:08", "--to", "2025-03-01 10:05"} << QList<int>{5, 6};
    QTest::newRow("a day to its end") << QStringList{"--from", "2025-03-01", "--to", "2025-03-01"}
                                      << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("after the log") << QStringList{"--from", "2025-03-02 00:00:00"} << QList<int>{};
    QTest::newRow("without a verdict") << QStringList{"--unreviewed"} << QList<int>{4, 7, 8, 10};
    QTest::newRow("fish without a verdict") << QStringList{"--kind", "fish", "--unreviewed"} << QList<int>{7, 10};
    QTest::newRow("disagreeing") << QStringList{"--disagree"} << QList<int>{2, 3, 5};
    QTest::newRow("disagreeing on channel 1") << QStringList{"--disagree", "--channel", "1"} << QList<int>{3};
    QTest::newRow("disagreeing fish") << QStringList{"--disagree", "--kind", "fish"} << QList<int>{2, 5};
}
