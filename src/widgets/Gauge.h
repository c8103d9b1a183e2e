#pragma once

#include <QWidget>

// A horizontal progress bar: black on white with a single border and the percentage
// written in its middle. Progress is clamped into MinValue to MaxValue (0 to 100).
class TGauge : public QWidget {
    Q_OBJECT

public:
    explicit TGauge(QWidget *parent = nullptr);

    int Progress() const { return FProgress; }
    void SetProgress(int value);
    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    // Whole percent of the range, as written in the middle of the bar.
    int PercentDone() const;
    QString Text() const { return QString::number(PercentDone()) + QLatin1Char('%'); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int FMinValue = 0;
    int FMaxValue = 100;
    int FProgress = 0;
};
