#pragma once

#include "review/ReviewQueue.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QSpinBox;

// Review, Queue: which records Review Mode walks. The choice is a TQueueFilter; the
// count of the records it takes is shown as it is changed, through Counter.
class TfrmQueue : public QDialog {
    Q_OBJECT
public:
    explicit TfrmQueue(QWidget *parent = nullptr);

    void SetFilter(const TQueueFilter &filter);
    TQueueFilter Filter() const;
    // The records the filter takes now; the label shows it as "N records".
    std::function<int(const TQueueFilter &)> Counter;
    // The first and last start times of the log, where the range boxes start.
    void SetTimeSpan(TDateTime first, TDateTime last);
    // True when the user confirmed a filter.
    bool Execute(TQueueFilter &filter);

    QLabel *labCount() const { return FCount; }
    void UpdateCount();

private:
    std::array<QCheckBox *, 4> FChannels{};
    QComboBox *FDirection = nullptr;
    QComboBox *FKind = nullptr;
    QCheckBox *FUseFrom = nullptr, *FUseTo = nullptr;
    QDateTimeEdit *FFrom = nullptr, *FTo = nullptr;
    QCheckBox *FUnreviewed = nullptr, *FDisagree = nullptr, *FGhosts = nullptr, *FUseSignal = nullptr;
    QSpinBox *FSignalLo = nullptr, *FSignalHi = nullptr;
    QLabel *FCount = nullptr;
};
