#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

class TDataSeries;

// A trace export that could not be written completely.
class ETraceExportError : public Exception {
    using Exception::Exception;
};

enum class TTraceFormat {
    Ascii, // one line per sample: the decimal value x 16, each line ended by CR LF
    Kvr,   // two bytes per sample, 0x40 + (v >> 4) and 0x40 + (v & 15), then one CR LF
};

// The bytes of an export of samples (values -128 to 127, point 1 first).
QByteArray TraceBytes(TTraceFormat format, const int *points, int count);
QByteArray TraceBytes(TTraceFormat format, const TDataSeries &series);

// Appends the series' points to path, creating the file when it does not exist.
// Throws ETraceExportError when the file cannot be opened or the text cannot be written
// in full; a partly written export is cut off again, so the file keeps what it held.
void WriteTrace(const QString &path, TTraceFormat format, const TDataSeries &series);
