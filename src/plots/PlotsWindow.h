#pragma once

#include "PlotData.h"

#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TPlotView;

// View, Plots: the field's plots of a graph's log or of a catalog, with the plotted figures exported as
// PNG, SVG or CSV.
class TfPlots : public QWidget {
    Q_OBJECT
public:
    explicit TfPlots(QWidget *parent = nullptr);
    ~TfPlots() override;

    // The events of list with its verdicts (by event index), as now.
    void ShowLog(const TEventList *list, const std::vector<TVerdict> &verdicts);
    // Figures gathered elsewhere (a catalog's station, or all): gather fills data for a kind,
    // or says why it could not. Asked again when the kind or the Verified tick changes.
    using TGather = std::function<bool(TPlotKind kind, TPlotData &data, QString &error)>;
    void ShowGathered(const QString &title, TGather gather);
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
    TGather FGather;
    std::unique_ptr<TPlotData> FData;
};
