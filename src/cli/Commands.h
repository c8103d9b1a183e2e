#pragma once

#include <QString>
#include <QStringList>

// One verb of varlune-cli. Run returns the exit status: 0 done, 1 failed, 2 usage.
struct TCliCommand {
    const char *Name;
    const char *Usage;   // arguments after the verb
    const char *Summary; // one line for --help
    int (*Run)(const QStringList &args);
};

const TCliCommand *CliCommands(int &count);

// argv[0], to find the drawing module beside the program.
void SetProgramName(const char *argv0);
// Runs verb from the module file (beside the program) through its entry point symbol;
// what names the module in the message when it cannot be loaded.
int RunModule(const char *file, const char *symbol, const char *what, const char *verb, const QStringList &args);

// Output helpers: text written as the bytes a log holds (see TextToOutputBytes).
void Out(const QString &text);
void Err(const QString &text); // one line to standard error
// Out and Err write each character up to U+00FF as that one byte, which keeps the bytes
// of a log line as they were. Text of other origin (a file name as typed, a system error
// text) goes through this first, so it comes out in the local encoding, as it was typed.
QString LocalText(const QString &text);
int UsageError(const QString &text);

class TEventList;
// Loads as the viewer does; boxes shown during the load go to standard error as they
// come. Returns false when the load ended in a failure (its text in failure); the
// events read before it stay in the list.
bool LoadList(TEventList &list, const QString &file, QString &failure);
// A record number as typed (1-based); false when it is no number.
bool ParseRecordNo(const QString &arg, int &recNo);
// Loads FILE as LoadList does and returns record recNo, or null when there is none. A
// load that fails after some events still serves a record it read, as the viewer keeps
// those events. Every message, the load failure first, goes to standard error.
class TEvent;
TEvent *LoadRecord(TEventList &list, const QString &file, int recNo, bool &loadFailed);
