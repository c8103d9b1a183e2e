#pragma once

#include "eventlog/RecordFormat.h"

#include <QByteArray>

// A start record with its fields in their columns: "S dd/mm/yy hh:nn:ss 123 C D 045",
// with "*" after it for a dummy. The channel is a character, so invalid ones can be written.
inline QByteArray StartRecord(const char *when, char channel, char direction, bool dummy = false)
{
    char line[RecordFormat::StartRecordMax];
    return QByteArray(line, qsizetype(RecordFormat::EncodeStart(line, when, 123, channel, direction, 45, dummy, '0')));
}

// The same for channel 1 to 4 given as a number.
inline QByteArray StartRecord(const char *when, int channel, char direction, bool dummy = false)
{
    return StartRecord(when, char('0' + channel), direction, dummy);
}
