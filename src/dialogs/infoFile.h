#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TEventList;

// "File Information": where the current event sits in the open log, which file is open,
// the time span of the log and its counts.
class TfInfoFile : public QDialog {
    Q_OBJECT
public:
    explicit TfInfoFile(QWidget *owner = nullptr);

    // Fills the dialog from the list and the event at index (0-based), then shows it modally.
    void ShowInfo(TEventList *list, int index);
    // Fills every value label. What the list cannot tell stays empty: the dates of an
    // empty list, the record and line of an index outside the list.
    void Fill(const TEventList *list, int index);

    // The file name split into at most two lines: a carriage return after the longest head
    // that fits width pixels in font, then at most 255 characters. labFileName shows it
    // with a line feed in place of the carriage return.
    static QString BreakFileName(const QString &path, const QFont &font, int width);
    // What the label shows: the break above, unless its second line is wider than the
    // label; then that line keeps the path's end (the file name) and elides the folder
    // part before it. The whole path is the label's tool tip.
    static QString ShownFileName(const QString &path, const QFont &font, int width);

private:
    QLabel *labRecNo, *labLine, *labFileName, *labFromDate, *labToDate;
    QLabel *labFishCount, *labEventCount, *labDummyCount, *labTotalCount;
    QPushButton *OKButton;
};
