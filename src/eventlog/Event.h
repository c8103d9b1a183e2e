#pragma once

#include "platform/DateTime.h"
#include "platform/Exception.h"

#include <QString>
#include <cstdint>
#include <string_view>

class EDataFormatError : public Exception {
    using Exception::Exception;
};
class EDateFormatError : public Exception {
    using Exception::Exception;
};

enum class TEventKind : std::uint8_t { Fish = 0, Event = 1, Dummy = 2 };

// Why a line is no start record: its date and time, or anything else (the channel).
enum class TStartFault : std::uint8_t { None, Date, Other };

QString KindText(TEventKind kind);
// The direction of column 27 as the lists and files write it: "Up", "Down", "" for an
// event ('E', which has none) and "Unkn" for anything else.
const char *DirectionName(char direction);
// How a fish counts: +1 Up, -1 Down. Only 'D' is Down; any other letter ("Unkn") counts as
// Up, in the counts and in every filter by direction alike.
inline int FishDirectionSign(char direction)
{
    return direction == 'D' ? -1 : 1;
}

// One event of a log: what its start record says and where its samples begin.
// Kept small: a log of months holds hundreds of thousands of them.
class TEvent {
public:
    // Builds the event from a start record line; throws EDateFormatError or EDataFormatError.
    TEvent(std::string_view startRecord, qint64 filePos, qint64 lineNo, int currentYear = CurrentYear());
    // The same without an exception, for a load that meets many bad lines: fault says why
    // the line is no start record (the event is then not to be used).
    TEvent(std::string_view startRecord, qint64 filePos, qint64 lineNo, int currentYear, TStartFault &fault);

    TDateTime StartTime() const { return FStartTime; }
    int Channel() const { return FChannel; }      // 1 to 4
    char Direction() const { return FDirection; } // column 27; NUL when the line is shorter
    TEventKind Kind() const { return FKind; }
    bool Finished() const { return FFinished; }
    qint64 FilePos() const { return FFilePos; }      // offset of the line after the start record
    int SampleCount() const { return FSampleCount; } // samples of its own segment
    int Index() const { return FIndex; }             // position in the list, from 0
    qint64 LineNo() const { return FLineNo; }        // 1-based line of the start record
    // The counter's numbers in columns 21-23 and 29-31, RecordFormat::NoNumber when the
    // columns hold none.
    int Conductivity() const { return FConductivity; }
    int SignalSize() const { return FSignalSize; }

    QString DirectionText() const; // "Up", "Down", " " or "Unkn"
    QString KindText() const { return ::KindText(FKind); }

    void Finish() { FFinished = true; }
    void SetIndex(int index) { FIndex = index; }
    void SetSampleCount(int count) { FSampleCount = count; }
    void IncSampleCount() { ++FSampleCount; }

private:
    friend class TEventList;
    friend class TLogPass; // sets the line number of an event the read-ahead made
    TDateTime FStartTime = 0;
    qint64 FFilePos = 0;
    qint64 FLineNo = 0;
    int FSampleCount = 0;
    int FIndex = 0;
    int FNextOnChannel = -1; // the next start record of the same channel, kept by the list
    std::int16_t FConductivity = -32768, FSignalSize = -32768;
    std::uint8_t FChannel = 0;
    char FDirection = 0;
    TEventKind FKind = TEventKind::Fish;
    bool FFinished = false;
    bool FCut = false; // a start record of its channel that the load skipped ends its trace
};
