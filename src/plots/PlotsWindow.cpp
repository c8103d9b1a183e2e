#include "PlotsWindow.h"

#include "PlotChart.h"
#include "eventlog/EventList.h"
#include "platform/Exception.h"
#include "platform/FileDialogs.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The chart, with the signal plots' points painted over its plot area.
class TPlotView : public QChartView {
public:
    using QChartView::QChartView;
    const TPlotData *Data = nullptr;
    TPlotKind Kind = TPlotKind::Daily;

protected:
    void drawForeground(QPainter *painter, const QRectF &rect) override
    {
        QChartView::drawForeground(painter, rect);
        if (Data && chart())
            DrawPlotPoints(*painter, *chart(), *Data, Kind);
    }
};

TfPlots::TfPlots(QWidget *parent) : QWidget(parent, Qt::Window), FData(std::make_unique<TPlotData>())
{
    setObjectName(QStringLiteral("fPlots"));
    setWindowTitle(QStringLiteral("Plots"));
    resize(DefaultPlotSize + QSize(20, 80));
    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("cmbbxKind"));
    for (int k = 0; k <= int(TPlotKind::Conductivity); ++k)
        FKind->addItem(PlotKindTitle(TPlotKind(k)), PlotKindName(TPlotKind(k)));
    FVerified = new QCheckBox(QStringLiteral("&Verified counts"), this);
    FVerified->setObjectName(QStringLiteral("chkbxVerified"));
    auto *png = new QPushButton(QStringLiteral("Export &PNG..."), this);
    png->setObjectName(QStringLiteral("btnExportPng"));
    auto *svg = new QPushButton(QStringLiteral("Export &SVG..."), this);
    svg->setObjectName(QStringLiteral("btnExportSvg"));
    auto *csv = new QPushButton(QStringLiteral("Export &CSV..."), this);
    csv->setObjectName(QStringLiteral("btnExportCsv"));
    FView = new TPlotView(this);
    FView->setObjectName(QStringLiteral("chartPlot"));
    FView->setRenderHint(QPainter::Antialiasing);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("labStatus"));
    FStatus->setTextFormat(Qt::PlainText);

    auto *bar = new QHBoxLayout;
    bar->addWidget(FKind, 1);
    bar->addWidget(FVerified);
    bar->addWidget(png);
    bar->addWidget(svg);
    bar->addWidget(csv);
    auto *top = new QVBoxLayout(this);
    top->addLayout(bar);
    top->addWidget(FView, 1);
    top->addWidget(FStatus);

    connect(FKind, &QComboBox::currentIndexChanged, this, Guarded([this](int) { Rebuild(); }));
    connect(FVerified, &QCheckBox::toggled, this, Guarded([this](bool) { Rebuild(); }));
    connect(png, &QPushButton::clicked, this, Guarded([this](bool) { Export(TExport::Png); }));
    connect(svg, &QPushButton::clicked, this, Guarded([this](bool) { Export(TExport::Svg); }));
    connect(csv, &QPushButton::clicked, this, Guarded([this](bool) { Export(TExport::Csv); }));
}

TfPlots::~TfPlots() = default;

TPlotKind TfPlots::Kind() const
{
    return TPlotKind(std::max(0, FKind->currentIndex()));
}

void TfPlots::SetKind(TPlotKind kind)
{
    FKind->setCurrentIndex(int(kind));
}

void TfPlots::ShowLog(const TEventList *list, const std::vector<TVerdict> &verdicts)
{
    FList = list;
    FVerdicts = verdicts;
    FGather = nullptr;
    FFilename = list ? list->Filename() : QString();
    setWindowTitle(QStringLiteral("Plots - ") + QFileInfo(FFilename).fileName());
    Rebuild();
}

void TfPlots::ShowGathered(const QString &title, TGather gather)
{
    FList = nullptr;
    FVerdicts.clear();
    FGather = std::move(gather);
    FFilename = title;
    setWindowTitle(QStringLiteral("Plots - ") + title);
    Rebuild();
}

void TfPlots::Rebuild()
{
    TPlotFilter filter;
    filter.Verified = FVerified->isChecked();
    auto data = std::make_unique<TPlotData>(filter);
    QString error;
    if (FList)
        data->FromList(*FList, FVerdicts);
    else if (FGather && !FGather(Kind(), *data, error))
        data = std::make_unique<TPlotData>(filter);
    FData = std::move(data);
    FView->Data = FData.get();
    FView->Kind = Kind();
    QChart *old = FView->chart();
    FView->setChart(MakePlotChart(*FData, Kind(), PlotKindTitle(Kind()) + QStringLiteral(" - ")
                                                      + QFileInfo(FFilename).fileName()));
    delete old;
    FStatus->setText(!error.isEmpty() ? error
                     : FData->Empty() ? QStringLiteral("No events to plot")
                                    : QStringLiteral("%1 days, %2 events with a signal size")
                                          .arg(FData->DaySpan().size())
                                          .arg(FData->Points().size()));
}

void TfPlots::ExportTo(TExport what, const QString &path) const
{
    if (what == TExport::Csv) {
        const QByteArray csv = FData->Csv(Kind());
        WriteOutputFile(path, [&](QIODevice &out) {
            if (out.write(csv) != csv.size())
                throw Exception(QStringLiteral("Unable to write %1: %2").arg(path, out.errorString()));
        });
        return;
    }
    QString error;
    if (!WritePlotFile(*FData, Kind(), FView->chart()->title(), path, FView->chart()->size().toSize(), error))
        throw Exception(error);
}

bool TfPlots::Export(TExport what)
{
    static const char *const ext[] = {"png", "svg", "csv"};
    static const char *const filter[] = {"PNG pictures (*.png)|*.png", "SVG pictures (*.svg)|*.svg",
                                         "CSV files (*.csv)|*.csv"};
    TSaveDialog dialog;
    dialog.Title = QStringLiteral("Export Plot");
    dialog.Filter = QLatin1String(filter[int(what)]) + QStringLiteral("|All files (*.*)|*.*");
    dialog.DefaultExt = QLatin1String(ext[int(what)]);
    dialog.OverwritePrompt = true;
    const QFileInfo log(FFilename);
    dialog.FileName = log.dir().filePath(log.completeBaseName() + QLatin1Char('-') + PlotKindName(Kind())
                                         + QLatin1Char('.') + QLatin1String(ext[int(what)]));
    if (!dialog.Execute(this))
        return false;
    try {
        ExportTo(what, dialog.FileName);
    } catch (const Exception &e) {
        MessageDlg(e.Message(), TMsgDlgType::Error, mbOK);
        return false;
    }
    return true;
}
