#include "CountsWindow.h"

#include "CountsModel.h"
#include "CsvExport.h"
#include "FishCharts.h"
#include "eventlog/Event.h"
#include "eventlog/EventList.h"
#include "platform/FileDialogs.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace {
// At 96 dpi.
constexpr int kWidth = 1100, kHeight = 760;
} // namespace

TfCounts::TfCounts(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fCounts"));
    BuildForm();
    ConnectControls();
}

TfCounts::~TfCounts() = default;

void TfCounts::BuildForm()
{
    resize(kWidth, kHeight);
    auto *top = new QHBoxLayout;
    FVerified = new QCheckBox(QStringLiteral("&Verified counts"), this);
    FVerified->setObjectName(QStringLiteral("chkbxVerified"));
    FVerified->setToolTip(QStringLiteral("Apply the verdicts of the review file beside the log"));
    FReview = new QLabel(this);
    FReview->setObjectName(QStringLiteral("labReview"));
    FReview->setTextFormat(Qt::PlainText);
    FExport = new QPushButton(QStringLiteral("&Export CSV..."), this);
    FExport->setObjectName(QStringLiteral("btnExport"));
    top->addWidget(FVerified);
    top->addWidget(FReview, 1);
    top->addWidget(FExport);

    FProgressLabel = new QLabel(this);
    FProgressLabel->setObjectName(QStringLiteral("labProgress"));
    FProgressLabel->setTextFormat(Qt::PlainText);

    FWarnings = new QPlainTextEdit(this);
    FWarnings->setObjectName(QStringLiteral("memWarnings"));
    FWarnings->setReadOnly(true);
    FWarnings->setMaximumHeight(70);
    FWarnings->hide();

    FModel = new TCountsModel(this);
    FTable = new QTableView(this);
    FTable->setObjectName(QStringLiteral("tblCounts"));
    FTable->setModel(FModel);
    FTable->verticalHeader()->hide();
    FTable->verticalHeader()->setDefaultSectionSize(20);
    FTable->horizontalHeader()->setDefaultSectionSize(56);
    FTable->setColumnWidth(TCountsModel::ColDay, 90);
    // Captions such as "Ch 1 Down" are wider than the figures under them; none is cut off.
    for (int col = 0; col < TCountsModel::ColCount; ++col)
        FTable->setColumnWidth(col,
                               std::max(FTable->columnWidth(col), FTable->horizontalHeader()->sectionSizeHint(col)));
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);

    FDaily = NewChartView(QStringLiteral("chtDaily"), this);
    FHourly = NewChartView(QStringLiteral("chtHourly"), this);
    auto *charts = new QSplitter(Qt::Horizontal, this);
    charts->addWidget(FDaily);
    charts->addWidget(FHourly);
    charts->setSizes({700, 400});
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(FTable);
    split->addWidget(charts);
    split->setSizes({300, 420});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FProgressLabel);
    layout->addWidget(FWarnings);
    layout->addWidget(split, 1);
}

void TfCounts::ConnectControls()
{
    connect(FVerified, &QCheckBox::toggled, this, Guarded([this](bool) {
                if (FVerified->isChecked())
                    ReadReview();
                ShowCounts();
            }));
    connect(FExport, &QPushButton::clicked, this, Guarded([this](bool) { ExportCsv(); }));
}

void TfCounts::ShowLog(TEventList *list)
{
    FList = list;
    FGeneration = list->Generation();
    FFilename = list->Filename();
    setWindowTitle(QStringLiteral("Counts - ") + QFileInfo(FFilename).fileName());
    FCounter = std::make_shared<TEventCounts>(*list, TCountPeriod::Day);
    FCounterHours = std::make_shared<TEventCounts>(*list, TCountPeriod::Hour);
    FChecked.reset();
    FCheckedHours.reset();
    if (FVerified->isChecked())
        ReadReview();
    ShowCounts();
    UpdateProgress();
}

void TfCounts::RefreshReview()
{
    if (FVerified->isChecked()) {
        ReadReview();
        ShowCounts();
    }
    UpdateProgress();
}

void TfCounts::UpdateProgress()
{
    if (!FList || FList->Generation() != FGeneration || FList->IsLoading() || !FCounter)
        return;
    TReviewFile review;
    QStringList warnings;
    std::vector<TVerdict> verdicts;
    if (review.Read(TReviewFile::PathFor(FFilename), warnings))
        verdicts = review.Apply(*FList, warnings);
    TReviewProgress p;
    for (int i = 0; i < FList->Count(); ++i) {
        const bool judged = size_t(i) < verdicts.size() && verdicts[size_t(i)] != TVerdict::None;
        if (FList->Event(i)->Kind() == TEventKind::Fish) {
            ++p.Fish;
            p.Reviewed += judged;
        } else {
            p.Others += judged;
        }
    }
    const TEventCounts verified(*FList, TCountPeriod::Day, &verdicts);
    for (int ch = 1; ch <= 4; ++ch) {
        p.CounterUp += FCounter->Total(ch).Up;
        p.CounterDown += FCounter->Total(ch).Down;
        p.VerifiedUp += verified.Total(ch).Up;
        p.VerifiedDown += verified.Total(ch).Down;
    }
    FProgress = p;
    QString text = QStringLiteral("Review: %1 of %2 fish have verdicts, %3 left")
                       .arg(p.Reviewed)
                       .arg(p.Fish)
                       .arg(p.Left());
    if (p.Others)
        text += QStringLiteral(" (and %1 other records)").arg(p.Others);
    text += QStringLiteral(".   Up / Down: counter %1 / %2, verified %3 / %4")
                .arg(p.CounterUp)
                .arg(p.CounterDown)
                .arg(p.VerifiedUp)
                .arg(p.VerifiedDown);
    FProgressLabel->setText(text);
}

void TfCounts::ReadReview()
{
    // The verdicts name records of one load: another log in the graph now would take
    // them to other events.
    if (!FList || FList->Generation() != FGeneration || FList->IsLoading()) {
        if (!FChecked) {
            FChecked = FCounter;
            FCheckedHours = FCounterHours;
        }
        FReview->setText(QStringLiteral("The graph holds another log now: open Counts again to count it."));
        return;
    }
    TReviewFile review;
    QStringList warnings;
    const QString path = TReviewFile::PathFor(FFilename);
    if (review.Read(path, warnings))
        FVerdicts = review.Apply(*FList, warnings);
    else
        FVerdicts.clear();
    FChecked = std::make_shared<TEventCounts>(*FList, TCountPeriod::Day, &FVerdicts);
    FCheckedHours = std::make_shared<TEventCounts>(*FList, TCountPeriod::Hour, &FVerdicts);
    const auto applied =
        std::count_if(FVerdicts.begin(), FVerdicts.end(), [](TVerdict v) { return v != TVerdict::None; });
    if (!QFileInfo::exists(path))
        FReview->setText(QStringLiteral("No review file (%1): the verified counts are the counter's.")
                             .arg(QFileInfo(path).fileName()));
    else
        FReview->setText(
            QStringLiteral("%1 verdicts applied from %2").arg(applied).arg(QFileInfo(path).fileName())
            + (warnings.isEmpty() ? QString() : QStringLiteral("; %1 rows not used").arg(warnings.size())));
    FWarnings->setPlainText(CappedWarnings(warnings).join(QLatin1Char('\n')));
    FWarnings->setVisible(!warnings.isEmpty());
}

bool TfCounts::Verified() const
{
    return FVerified->isChecked();
}

void TfCounts::SetVerified(bool verified)
{
    FVerified->setChecked(verified);
}

const TEventCounts *TfCounts::Shown() const
{
    return FVerified->isChecked() && FChecked ? FChecked.get() : FCounter.get();
}

void TfCounts::ShowCounts()
{
    if (!FCounter)
        return;
    const bool checked = FVerified->isChecked() && FChecked;
    std::shared_ptr<const TEventCounts> shown = checked ? FChecked : FCounter;
    if (!FVerified->isChecked()) {
        FReview->setText(QStringLiteral("The counter's calls"));
        FWarnings->hide();
    }
    FModel->SetCounts(shown);
    FillDailyChart(*shown);
    FillHourlyChart(checked ? *FCheckedHours : *FCounterHours);
}

void TfCounts::FillDailyChart(const TEventCounts &counts)
{
    std::vector<TDayFish> days;
    for (qint64 i = 0; i < counts.PeriodCount(); ++i) {
        TDayFish day;
        for (int ch = 1; ch <= 4; ++ch) {
            day.Up += counts.Cell(i, ch).Up;
            day.Down += counts.Cell(i, ch).Down;
        }
        day.Label = counts.PeriodText(i).mid(5); // MM-DD
        days.push_back(day);
    }
    FillFishPerDay(FDaily->chart(), QStringLiteral("Fish per day: Up above, Down below, Net as a line"), days);
}

void TfCounts::FillHourlyChart(const TEventCounts &hours)
{
    FHourUp.fill(0);
    FHourDown.fill(0);
    for (qint64 i = 0; i < hours.PeriodCount(); ++i) {
        const qint64 key = hours.FirstKey() + i;
        const size_t hour = size_t(((key % 24) + 24) % 24);
        for (int ch = 1; ch <= 4; ++ch) {
            FHourUp[hour] += hours.Cell(i, ch).Up;
            FHourDown[hour] += hours.Cell(i, ch).Down;
        }
    }
    QChart *chart = FHourly->chart();
    ClearChart(chart, Verified() ? QStringLiteral("Fish by hour of day, whole log (verified)")
                                 : QStringLiteral("Fish by hour of day, whole log"));
    auto *up = new QBarSet(QStringLiteral("Up"));
    auto *down = new QBarSet(QStringLiteral("Down"));
    QStringList labels;
    int high = 0;
    for (int h = 0; h < 24; ++h) {
        *up << FHourUp[size_t(h)];
        *down << FHourDown[size_t(h)];
        high = std::max({high, FHourUp[size_t(h)], FHourDown[size_t(h)]});
        labels << QString::asprintf("%02d", h);
    }
    auto *bars = new QBarSeries;
    bars->append(up);
    bars->append(down);
    chart->addSeries(bars);
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    auto *y = new QValueAxis;
    y->setRange(0, NiceTop(high));
    y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    LabelCategories(chart, x, labels, 8);
    up->setColor(QColor(40, 110, 200));
    down->setColor(QColor(220, 120, 40));
}

bool TfCounts::ExportCsv()
{
    const TEventCounts *counts = Shown();
    if (!counts)
        return false;
    const QFileInfo log(FFilename);
    return ExportCsvAs(
        this, QStringLiteral("Export Counts"),
        log.dir().filePath(log.completeBaseName()
                           + (Verified() ? QStringLiteral("-verified-counts.csv") : QStringLiteral("-counts.csv"))),
        [counts] { return counts->Csv(); });
}
