#pragma once

#include <QByteArray>

class QWidget;
class TEventList;

// After a load in which the user silenced the bad-line boxes: one box with how many lines
// were passed over and from which line on, and a button that saves their list (line
// number and message, one a line) to a text file. Nothing when the load was not silenced.
void ReportSkippedLines(const TEventList &list, QWidget *parent);

// The text written by the save: "Line n: message" and a line feed per skipped line.
QByteArray SkippedLinesText(const TEventList &list);
