#pragma once

#include "eventlog/EventCounts.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QChartView;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TCountsModel;
class TEventList;

// The Counts window of one graph: daily counts per channel with totals, a chart of the
// daily Up and Down with the net, the fish per hour of day over the whole log, a switch
// between the counter's and the verified counts, and Export CSV.
class TfCounts : public QWidget {
    Q_OBJECT
public:
    explicit TfCounts(QWidget *parent = nullptr);
    ~TfCounts() override;

    // Counts list as it stands; the window keeps the figures, not the list, except to
    // read the review again while that same load is there.
    void ShowLog(TEventList *list);

    bool Verified() const;
    void SetVerified(bool verified);
    // The counts shown now (the counter's or the verified ones).
    const TEventCounts *Shown() const;
    // The fish per hour of day (0 to 23) shown in the hourly profile (counter's or verified).
    int HourUp(int hour) const { return FHourUp[size_t(hour)]; }
    int HourDown(int hour) const { return FHourDown[size_t(hour)]; }

    QCheckBox *chkbxVerified() const { return FVerified; }
    QPushButton *btnExport() const { return FExport; }
    QLabel *labReview() const { return FReview; }
    QTableView *tblCounts() const { return FTable; }
    QChartView *chtDaily() const { return FDaily; }
    QChartView *chtHourly() const { return FHourly; }

    // Reads the review file again (a verdict was given in the graph) and shows the
    // progress of the review and, when ticked, the verified counts as they now stand.
    void RefreshReview();
    // The review as it stands: fish of the log, those with a verdict, and the fish up and
    // down by the counter's calls and by the verdicts.
    struct TReviewProgress {
        int Fish = 0;
        int Reviewed = 0; // fish with a verdict
        int Others = 0;   // events and dummies with a verdict
        int CounterUp = 0, CounterDown = 0;
        int VerifiedUp = 0, VerifiedDown = 0;
        int Left() const { return Fish - Reviewed; }
    };
    const TReviewProgress &Progress() const { return FProgress; }
    QLabel *labProgress() const { return FProgressLabel; }

    // Export CSV: asks for a file and writes what varlune-cli counts writes for the
    // counts shown. True when written.
    bool ExportCsv();

private:
    void BuildForm();
    void ConnectControls();
    void ReadReview();
    void ShowCounts();
    void UpdateProgress();
    void FillDailyChart(const TEventCounts &counts);
    void FillHourlyChart(const TEventCounts &hours);

    QCheckBox *FVerified = nullptr;
    QPushButton *FExport = nullptr;
    QLabel *FReview = nullptr;
    QLabel *FProgressLabel = nullptr;
    TReviewProgress FProgress;
    QPlainTextEdit *FWarnings = nullptr;
    QTableView *FTable = nullptr;
    QChartView *FDaily = nullptr;
    QChartView *FHourly = nullptr;
    TCountsModel *FModel = nullptr;

    QPointer<TEventList> FList;
    quint64 FGeneration = 0;
    QString FFilename;
    std::shared_ptr<const TEventCounts> FCounter, FChecked;           // by day
    std::shared_ptr<const TEventCounts> FCounterHours, FCheckedHours; // by hour
    std::vector<TVerdict> FVerdicts;
    std::array<int, 24> FHourUp{}, FHourDown{};
};
