#pragma once

#include <functional>

class QIODevice;
class TEventList;

// How a selection of events is written as a log of its own.
enum class TSelectionFormat {
    // Every record of the chosen traces as the source log holds it: their start and
    // finish records and every data record written while one of them runs, with the
    // other channels' samples those records carry.
    AsRecorded,
    // The same start and finish records; data records hold only the chosen traces'
    // samples, each pair written in its plain form ('@' + channel bits + high nibble,
    // '0' + low nibble), and a data record left with none is not written.
    ChosenSamplesOnly,
};

// Writes the traces of the chosen events of list, read again from the list's file, to
// out as a log that reads back to the same events, captions and traces. chosen(i) says
// whether event i (0-based) is chosen; an event that continues the trace of a chosen
// one, or is continued by one, is written with it, so a trace is never cut. Every line
// ends with CR LF. Throws Exception when the source cannot be read or out cannot be
// written.
void WriteEventSelection(const TEventList &list, const std::function<bool(int)> &chosen, TSelectionFormat format,
                         QIODevice &out);
