#pragma once

#include "PlotData.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TPlotView;

// View, Plots: the field's plots of a graph's log, with the plotted figures exported as
// PNG, SVG or CSV.
class TfPlots : public QWidget {
    Q_OBJECT
public:
    explicit TfPlots(QWidget *parent = nullptr);
    ~TfPlots() override;

    // The events of list with its verdicts (by event index), as now.
    void ShowLog(const TEventList *list, const std::vector<TVerdict> &verdicts);
    TPlotKind Kind() const;
    void SetKind(TPlotKind kind);
    const TPlotData &Data() const { return *FData; }

    enum class TExport { Png, Svg, Csv };
    // Asks for the file and writes it; false when nothing was written.
    bool Export(TExport what);
    // Writes the shown plot (or its figures) to path; throws Exception on failure.
    void ExportTo(TExport what, const QString &path) const;

private:
    void Rebuild();

    QComboBox *FKind = nullptr;
    QCheckBox *FVerified = nullptr;
    QLabel *FStatus = nullptr;
    TPlotView *FView = nullptr;
    QString FFilename;
    const TEventList *FList = nullptr;
    std::vector<TVerdict> FVerdicts;
    std::unique_ptr<TPlotData> FData;
};
