#pragma once

#include "platform/Notify.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <array>

class QLabel;
class QToolButton;

// "X: " line text: XPos / 25 seconds, two decimals after rounding to four significant
// digits, exponent notation past four digits before the point ("1.000E+004").
QString FormatSeconds(int samplePos, QChar decimalSep);

// The strip at the right edge of a graph: eight picture buttons that only tell the
// graph, and the file, record and cursor lines that the graph sets.
class TButtonPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int PanelWidth = 100;
    static constexpr int ButtonSize = 25;

    explicit TButtonPanel(QWidget *parent = nullptr);

    const QString &Filename() const { return FFilename; }
    void SetFilename(const QString &name);
    int RecordNo() const { return FRecordNo; }
    void SetRecordNo(int n);
    int TotalRecords() const { return FTotalRecords; }
    void SetTotalRecords(int n);
    int XPos() const { return FXPos; } // a sample position
    void SetXPos(int pos);
    int YPos() const { return FYPos; } // a sample value
    void SetYPos(int value);

    TNotifyEvent OnClickPriorFish;
    TNotifyEvent OnClickPriorEvent;
    TNotifyEvent OnClickNextEvent;
    TNotifyEvent OnClickNextFish;
    TNotifyEvent OnClickLoad;
    TNotifyEvent OnClickRemove;
    TNotifyEvent OnClickPrint;
    TNotifyEvent OnClickHelp;

    // Row 1 left to right, then row 2.
    QToolButton *Button(int i) const { return FButtons[size_t(i)]; }
    QToolButton *RemoveButton() const { return FButtons[5]; }
    QLabel *FileLine() const { return FFileLine; }
    QLabel *RecordLine() const { return FRecordLine; }
    QLabel *XLine() const { return FXLine; }
    QLabel *YLine() const { return FYLine; }

    // A tinted background marks the graph that takes the keys.
    void SetHighlighted(bool on);
    bool Highlighted() const { return FHighlighted; }
    static QColor HighlightColour() { return QColor(210, 225, 245); }
    // A deeper tint marks the current graph, the one verdicts and undo act on; in Review
    // Mode it turns amber.
    void SetCurrent(bool current, bool reviewing);
    bool Current() const { return FCurrent; }
    static QColor CurrentColour() { return QColor(165, 195, 240); }
    static QColor ReviewingColour() { return QColor(250, 205, 130); }
    // Off by default. When set, a panel too low for the designed placement (below
    // CompactBelow pixels) puts the buttons at its top and the lines under them, so
    // nothing leaves the panel; lines too wide for it get a smaller font.
    void SetCompactWhenShort(bool on);
    static constexpr int CompactBelow = 120;
    // The least height at which the compact placement keeps every line inside.
    static constexpr int CompactHeight = 92;
    // The keys of button i, for its tool tip; empty for none.
    static QString ButtonKeys(int i);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Place();
    void PlaceCompact();
    void FitLine(QLabel *label);
    void UpdateRecordLine();
    static void SetLine(QLabel *label, const QString &text);

    QString FFilename;
    int FRecordNo = 0;
    int FTotalRecords = 0;
    int FXPos = 0;
    int FYPos = 0;
    std::array<QToolButton *, 8> FButtons{};
    QLabel *FFileLine = nullptr;
    QLabel *FRecordLine = nullptr;
    QLabel *FXLine = nullptr;
    QLabel *FYLine = nullptr;
    bool FHighlighted = false;
    bool FCurrent = false;
    bool FReviewing = false;
    void UpdateTint();
    bool FCompactWhenShort = false;
};
