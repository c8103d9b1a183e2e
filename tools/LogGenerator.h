#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes synthetic event logs shaped like a fish counter's output over months: four
// channels whose events overlap and whose samples interleave on the same data lines,
// continuation chains, dummies, plain events, fish both ways, data lines of every
// length up to 255 characters (some odd), free bits set in some sample characters.
// The same options always give the same bytes.

struct TLogGenOptions {
    std::uint64_t Seed = 1;
    std::int64_t TargetEvents = 0; // stop after this many start records (0: no limit)
    std::int64_t TargetBytes = 0;  // stop at about this size (0: no limit); one of the two is needed
    int MaxTrace = 5000;           // longest segment, in samples
    int MeanTrace = 0;             // mean segment length in samples; 0: derived from the targets
    double SpanDays = 120;         // about how long the log runs, start to end
    // Start of the log: 1 March 2025, 06:00:00.
    int StartYear = 2025, StartMonth = 3, StartDay = 1, StartHour = 6;
    bool RecordEvents = true; // keep one TLogGenEvent per start record in the summary
    bool SevenBit = false;    // every byte below 128, as a 7-data-bit serial line carries it
    // Traces shaped by what passed (fish up and down, spikes, weed, eels), each event's
    // truth kept in the summary, and a counter that calls some of them wrongly. No
    // continuation chains and no dummies, so every start record is one record with one truth.
    bool Labelled = false;
};

// What passed the counter, in a labelled log.
enum class TLogGenShape : char { FishUp, FishDown, Spike, Weed, Eel };

// One start record as written.
struct TLogGenEvent {
    std::int64_t LineNo = 0;   // 1-based line of the start record
    std::int64_t FilePos = 0;  // offset of the line after it
    int Channel = 0;           // 1 to 4
    char Direction = 'U';      // 'U', 'D' or 'E'
    int Kind = 0;              // 0 fish, 1 plain event, 2 dummy (the TEventKind ordinals)
    std::int64_t Next = -1;    // index of the event that continues this trace, or -1
    std::int64_t Samples = 0;  // samples of its channel in its own segment
    std::int64_t ValueSum = 0; // sum of those samples' values
    TLogGenShape Shape = TLogGenShape::FishUp; // labelled logs: what passed
};

// "up", "down" or "not-fish": the verdict a reviewer who saw the truth gives.
const char *TruthVerdict(TLogGenShape shape);
// "fish", "spike", "weed" or "eel".
const char *ShapeName(TLogGenShape shape);

struct TLogGenSummary {
    std::int64_t Bytes = 0;
    std::int64_t Lines = 0, StartLines = 0, DataLines = 0, FinishLines = 0;
    std::int64_t OddDataLines = 0, FullDataLines = 0; // odd length; exactly 255 characters
    int MaxLineLength = 0;
    std::int64_t Events = 0;
    std::int64_t KindCount[3] = {0, 0, 0}; // fish, plain events, dummies
    std::int64_t FishUp = 0, FishDown = 0;
    std::int64_t Chains = 0;          // traces made of two or more start records
    std::int64_t ContinuedEvents = 0; // events whose trace runs on into a later one
    int LongestChain = 0;             // start records in the longest chain
    std::int64_t ChannelEvents[4] = {0, 0, 0, 0};
    std::int64_t Samples = 0, FreeBitSamples = 0;
    std::int64_t LongestSegment = 0;
    int MaxConcurrent = 0;             // most channels with an event in progress at once
    std::int64_t OverlappedEvents = 0; // events started while another channel was in progress
    std::string FirstStart, LastStart; // "dd/mm/yy hh:nn:ss" of the first and last start record
    double SpanDays = 0;
    std::vector<TLogGenEvent> EventList; // when RecordEvents
};

// Writes the log to out; returns what was written. Throws std::runtime_error when a
// write fails or the options ask for no limit.
TLogGenSummary GenerateLog(const TLogGenOptions &options, std::FILE *out);
TLogGenSummary GenerateLogFile(const TLogGenOptions &options, const std::string &path);

// The truth of a labelled log as CSV: record,line,truth,shape,counter (counter: up, down
// or not-fish as the start record calls it). Throws std::runtime_error when a write fails.
void WriteTruthFile(const TLogGenSummary &s, const std::string &path);

// The summary as "name: value" lines.
std::string SummaryText(const TLogGenSummary &s);
