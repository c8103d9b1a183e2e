#pragma once

#include "eventlog/RecordFormat.h"

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

// Builds event logs for tests and keeps, per channel, the samples written, so a test
// can compare a trace with what went into the file.
class LogBuilder {
public:
    // A start record of channel (a character, so invalid ones can be written too).
    LogBuilder &Start(char channel, int second = 0, char direction = 'U')
    {
        const QByteArray when = "01/02/03 04:05:" + QByteArray::number(second % 60).rightJustified(2, '0');
        char line[RecordFormat::StartRecordMax];
        FText += QByteArray(line, qsizetype(RecordFormat::EncodeStart(line, when.toStdString(), 1, channel, direction,
                                                                      2, false, '0')))
                 + "\r\n";
        return *this;
    }
    LogBuilder &Finish(char channel)
    {
        FText += QByteArray("F ") + channel + "\r\n";
        return *this;
    }
    LogBuilder &Line(const QByteArray &line)
    {
        FText += line + "\r\n";
        return *this;
    }
    // One data record of (channel, value) samples.
    LogBuilder &Data(const QList<QPair<int, int>> &samples)
    {
        QByteArray line("D ");
        for (const auto &[ch, v] : samples) {
            RecordFormat::AppendPair(line, ch, v);
        }
        return Line(line);
    }
    // count samples of channel, 100 to a line, values from a fixed pseudo-random run.
    LogBuilder &Samples(int channel, int count, QList<int> *written = nullptr)
    {
        while (count > 0) {
            QList<QPair<int, int>> line;
            for (int i = 0; i < 100 && count > 0; ++i, --count) {
                const int v = int(FRandom.bounded(256)) - 128;
                line.append({channel, v});
                if (written)
                    written->append(v);
            }
            Data(line);
        }
        return *this;
    }
    const QByteArray &Text() const { return FText; }

private:
    QByteArray FText;
    QRandomGenerator FRandom{12345};
};
