#include "SeasonWindow.h"

#include "CsvExport.h"
#include "plots/PlotCatalog.h"
#include "plots/PlotsWindow.h"
#include "FishCharts.h"
#include "OpenCatalogDialog.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "review/ReviewFile.h"

#include <QAbstractTableModel>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <map>

namespace {
constexpr int kWidth = 1150, kHeight = 800; // at 96 dpi
} // namespace

// The events of the catalog as the table shows them; text from logs is plain text.
class TSeasonEventsModel : public QAbstractTableModel {
public:
    enum {
        ColStation,
        ColLog,
        ColRecord,
        ColStart,
        ColChannel,
        ColDirection,
        ColKind,
        ColSamples,
        ColDuration,
        ColPeak,
        ColVerdict,
        ColSpecies,
        ColCount
    };
    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(std::vector<TCatalog::TEventRow> rows)
    {
        beginResetModel();
        FRows = std::move(rows);
        if (FSortColumn >= 0 && FSortColumn < ColCount)
            SortRows();
        endResetModel();
    }
    const std::vector<TCatalog::TEventRow> &Rows() const { return FRows; }
    void sort(int column, Qt::SortOrder order) override
    {
        FSortColumn = column;
        FSortOrder = order;
        if (column < 0 || column >= ColCount)
            return;
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        SortRows();
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // The verdict and species of the rows of log's record, as the catalog has them now.
    void RefreshVerdict(TCatalog &catalog, const QString &log, qint64 record)
    {
        for (size_t i = 0; i < FRows.size(); ++i) {
            TCatalog::TEventRow &r = FRows[i];
            if (r.Log != log || r.Record != record)
                continue;
            TCatalog::TEventFilter f;
            f.Station = r.Station;
            f.Channel = r.Channel;
            f.From = f.To = r.StartSeconds;
            QString error;
            catalog.Events(
                f,
                [&](const TCatalog::TEventRow &now) {
                    if (now.Log == r.Log && now.Record == r.Record) {
                        r.Verdict = now.Verdict;
                        r.Species = now.Species;
                    }
                },
                error);
            emit dataChanged(index(int(i), ColVerdict), index(int(i), ColSpecies));
        }
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(FRows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColCount; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char *const names[ColCount] = {"Station", "Log",     "Record", "Start", "Ch",      "Dir",
                                                    "Kind",    "Samples", "Secs",   "Peak",  "Verdict", "Species"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColCount)
            return QString::fromLatin1(names[section]);
        return {};
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= FRows.size())
            return {};
        const TCatalog::TEventRow &r = FRows[size_t(index.row())];
        switch (index.column()) {
        case ColStation:
            return r.Station;
        case ColLog:
            return QFileInfo(r.Log).fileName();
        case ColRecord:
            return r.Record;
        case ColStart:
            return IsoDateTimeText(r.StartSeconds);
        case ColChannel:
            return r.Channel;
        case ColDirection:
            return QLatin1String(DirectionName(char(r.Direction)));
        case ColKind:
            return KindText(r.Kind);
        case ColSamples:
            return r.Samples >= 0 ? QVariant(r.Samples) : QVariant();
        case ColDuration:
            return r.Samples >= 0 ? QString::number(r.Samples * 0.04, 'f', 2) : QString();
        case ColPeak:
            return r.PeakAbs >= 0 ? QVariant(r.PeakAbs) : QVariant();
        case ColVerdict:
            return r.Verdict;
        case ColSpecies:
            return r.Species;
        default:
            return {};
        }
    }

private:
    // Numbers as numbers, times by their seconds, text by its words.
    static QVariant Key(const TCatalog::TEventRow &r, int column)
    {
        switch (column) {
        case ColStation:
            return r.Station;
        case ColLog:
            return r.Log;
        case ColRecord:
            return r.Record;
        case ColStart:
            return r.StartSeconds;
        case ColChannel:
            return r.Channel;
        case ColDirection:
            return int(r.Direction);
        case ColKind:
            return int(r.Kind);
        case ColSamples:
        case ColDuration:
            return r.Samples;
        case ColPeak:
            return r.PeakAbs;
        case ColVerdict:
            return r.Verdict;
        default:
            return r.Species;
        }
    }
    void SortRows()
    {
        const int column = FSortColumn;
        const bool down = FSortOrder == Qt::DescendingOrder;
        std::stable_sort(FRows.begin(), FRows.end(), [&](const TCatalog::TEventRow &a, const TCatalog::TEventRow &b) {
            const QPartialOrdering o = QVariant::compare(Key(a, column), Key(b, column));
            return down ? o == QPartialOrdering::Greater : o == QPartialOrdering::Less;
        });
    }
    std::vector<TCatalog::TEventRow> FRows;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

TfSeason::TfSeason(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fSeason"));
    setWindowTitle(QStringLiteral("Season"));
    BuildForm();
    ConnectControls();
}

TfSeason::~TfSeason() = default;

void TfSeason::BuildForm()
{
    resize(kWidth, kHeight);
    FCatalogLabel = new QLabel(this);
    FCatalogLabel->setObjectName(QStringLiteral("labCatalog"));
    FCatalogLabel->setTextFormat(Qt::PlainText);
    FStation = new QComboBox(this);
    FStation->setObjectName(QStringLiteral("cmbbxStation"));
    FStation->setMinimumContentsLength(16);
    FVerified = new QCheckBox(QStringLiteral("&Verified counts"), this);
    FVerified->setObjectName(QStringLiteral("chkbxVerified"));
    auto *top = new QHBoxLayout;
    top->addWidget(FCatalogLabel, 1);
    top->addWidget(new QLabel(QStringLiteral("Station:"), this));
    top->addWidget(FStation);
    top->addWidget(FVerified);
    FExportDays = new QPushButton(QStringLiteral("Export &Days CSV..."), this);
    FExportDays->setObjectName(QStringLiteral("btnExportDays"));
    top->addWidget(FExportDays);
    FPlotsButton = new QPushButton(QStringLiteral("&Plots..."), this);
    FPlotsButton->setObjectName(QStringLiteral("btnPlots"));
    top->addWidget(FPlotsButton);

    FDaysModel = new QStandardItemModel(0, 6, this);
    FDaysModel->setHorizontalHeaderLabels({QStringLiteral("Day"), QStringLiteral("Station"), QStringLiteral("Up"),
                                           QStringLiteral("Down"), QStringLiteral("Net"), QStringLiteral("Run")});
    FDays = new QTableView(this);
    FDays->setObjectName(QStringLiteral("tblSeason"));
    FDays->setModel(FDaysModel);
    FDays->verticalHeader()->hide();
    FDays->verticalHeader()->setDefaultSectionSize(20);
    FDays->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FDays->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int col = 0; col < 6; ++col)
        FDays->setColumnWidth(col, col < 2 ? 88 : 52);
    // Unsorted until a header is clicked: the days come in the catalog's order.
    FDays->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    FDays->setSortingEnabled(true);
    FChart = NewChartView(QStringLiteral("chtSeason"), this);
    auto *upper = new QSplitter(Qt::Horizontal, this);
    upper->addWidget(FDays);
    upper->addWidget(FChart);
    upper->setSizes({380, 770});
    // The chart takes what a narrower window gives up; the table keeps its five columns.
    upper->setStretchFactor(0, 0);
    upper->setStretchFactor(1, 1);
    FDays->setMinimumWidth(2 * 88 + 4 * 52 + FDays->verticalScrollBar()->sizeHint().width() + 2 * FDays->frameWidth()
                           + (!FDays->verticalHeader()->isHidden() ? FDays->verticalHeader()->sizeHint().width() : 0));

    FChannel = new QComboBox(this);
    FChannel->setObjectName(QStringLiteral("cmbbxChannel"));
    FChannel->addItems({QStringLiteral("Any channel"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                        QStringLiteral("4")});
    FDirection = new QComboBox(this);
    FDirection->setObjectName(QStringLiteral("cmbbxDirection"));
    FDirection->addItems({QStringLiteral("Any direction"), QStringLiteral("Up"), QStringLiteral("Down")});
    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("cmbbxKind"));
    FKind->addItems(
        {QStringLiteral("Any kind"), QStringLiteral("Fish"), QStringLiteral("Event"), QStringLiteral("Dummy")});
    FFrom = new QLineEdit(this);
    FFrom->setObjectName(QStringLiteral("edtFrom"));
    FFrom->setPlaceholderText(QStringLiteral("from YYYY-MM-DD HH:MM:SS"));
    FTo = new QLineEdit(this);
    FTo->setObjectName(QStringLiteral("edtTo"));
    FTo->setPlaceholderText(QStringLiteral("to YYYY-MM-DD HH:MM:SS"));
    FUnreviewed = new QCheckBox(QStringLiteral("&Unreviewed only"), this);
    FUnreviewed->setObjectName(QStringLiteral("chkbxUnreviewed"));
    FShow = new QPushButton(QStringLiteral("&Show events"), this);
    FShow->setObjectName(QStringLiteral("btnShowEvents"));
    FExportEvents = new QPushButton(QStringLiteral("&Export CSV..."), this);
    FExportEvents->setObjectName(QStringLiteral("btnExportEvents"));
    auto *filters = new QHBoxLayout;
    for (QWidget *w :
         std::initializer_list<QWidget *>{FChannel, FDirection, FKind, FFrom, FTo, FUnreviewed, FShow, FExportEvents})
        filters->addWidget(w);

    FEventsModel = new TSeasonEventsModel(this);
    FEventsTable = new QTableView(this);
    FEventsTable->setObjectName(QStringLiteral("tblEvents"));
    FEventsTable->setModel(FEventsModel);
    FEventsTable->verticalHeader()->hide();
    FEventsTable->verticalHeader()->setDefaultSectionSize(20);
    FEventsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FEventsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FEventsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int col = 0; col < TSeasonEventsModel::ColCount; ++col)
        FEventsTable->setColumnWidth(col, 64);
    FEventsTable->setColumnWidth(TSeasonEventsModel::ColStation, 90);
    FEventsTable->setColumnWidth(TSeasonEventsModel::ColLog, 120);
    FEventsTable->setColumnWidth(TSeasonEventsModel::ColStart, 140);
    FEventsTable->setColumnWidth(TSeasonEventsModel::ColChannel, 36);
    FEventsTable->setColumnWidth(TSeasonEventsModel::ColVerdict, 80);
    FEventsTable->horizontalHeader()->setStretchLastSection(true);
    FEventsTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    FEventsTable->setSortingEnabled(true);
    FEventsLabel = new QLabel(this);
    FEventsLabel->setObjectName(QStringLiteral("labEvents"));
    FEventsLabel->setTextFormat(Qt::PlainText);

    auto *lower = new QWidget(this);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addLayout(filters);
    lowerLayout->addWidget(FEventsTable, 1);
    lowerLayout->addWidget(FEventsLabel);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(upper);
    split->addWidget(lower);
    split->setSizes({380, 400});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
}

void TfSeason::ConnectControls()
{
    connect(FStation, &QComboBox::currentIndexChanged, this, Guarded([this](int) {
                ShowCounts();
                ShowEvents();
            }));
    connect(FVerified, &QCheckBox::toggled, this, Guarded([this](bool) { ShowCounts(); }));
    connect(FShow, &QPushButton::clicked, this, Guarded([this](bool) { ShowEvents(); }));
    connect(FExportDays, &QPushButton::clicked, this, Guarded([this](bool) { ExportDaysCsv(); }));
    connect(FPlotsButton, &QPushButton::clicked, this, Guarded([this](bool) { ShowPlots(); }));
    connect(FExportEvents, &QPushButton::clicked, this, Guarded([this](bool) { ExportEventsCsv(); }));
    connect(FEventsTable, &QTableView::doubleClicked, this,
            Guarded([this](const QModelIndex &index) { OpenEvent(index.row()); }));
}

bool TfSeason::OpenChosen(TfOpenCatalog &dialog)
{
    if (dialog.exec() != QDialog::Accepted || dialog.Catalog().isEmpty())
        return false;
    return Open(dialog.Catalog(), dialog.Password());
}

bool TfSeason::Open(const QString &db, const QString &password)
{
    auto catalog = std::make_unique<TCatalog>();
    QString error;
    if (!catalog->Open(db, error, TCatalog::TOpenMode::Existing, password)) {
        MessageDlg(error, TMsgDlgType::Error, mbOK);
        return false;
    }
    FCatalog = std::move(catalog);
    TfOpenCatalog::AddRecentCatalog(FCatalog->Target().Display());
    FCatalogLabel->setText(QStringLiteral("Catalog: ") + FCatalog->Target().Display());
    setWindowTitle(QStringLiteral("Season - ") + FCatalog->Target().Display());
    Refresh();
    return true;
}

void TfSeason::Refresh()
{
    if (!FCatalog)
        return;
    QStringList stations;
    QString error;
    if (!FCatalog->Stations(stations, error))
        MessageDlg(error, TMsgDlgType::Error, mbOK);
    const QString current = FStation->currentIndex() > 0 ? FStation->currentText() : QString();
    {
        const QSignalBlocker block(FStation);
        FStation->clear();
        FStation->addItem(QStringLiteral("All stations"));
        FStation->addItems(stations);
        const int at = current.isEmpty() ? 0 : int(stations.indexOf(current)) + 1;
        FStation->setCurrentIndex(std::max(0, at));
    }
    ShowCounts();
    ShowEvents();
}

QString TfSeason::StationFilter() const
{
    return FStation->currentIndex() > 0 ? FStation->currentText() : QString();
}

void TfSeason::ShowCounts()
{
    FDayRows.clear();
    if (!FCatalog)
        return;
    QString error;
    std::map<qint64, std::pair<int, int>> all; // every station's fish, by day
    QString last;
    qint64 run = 0;
    const bool ok = FCatalog->Counts(
        TCountPeriod::Day, FVerified->isChecked(), StationFilter(),
        [&](const QString &station, qint64 key, const std::array<TCountCell, 4> &cells) {
            TDayRow r{TEventCounts::PeriodText(key, TCountPeriod::Day), station, 0, 0};
            for (const TCountCell &c : cells) {
                r.Up += c.Up;
                r.Down += c.Down;
            }
            if (station != last)
                run = 0;
            last = station;
            run += r.Up - r.Down;
            r.Run = run;
            auto &a = all[key];
            a.first += r.Up;
            a.second += r.Down;
            FDayRows.push_back(r);
        },
        error);
    if (!ok)
        MessageDlg(error, TMsgDlgType::Error, mbOK);
    if (StationFilter().isNull() && !all.empty()) {
        // Every day from the first station's first to the last one's last, all added up.
        run = 0;
        for (qint64 day = all.begin()->first; day <= all.rbegin()->first; ++day) {
            const auto it = all.find(day);
            const int up = it == all.end() ? 0 : it->second.first, down = it == all.end() ? 0 : it->second.second;
            run += up - down;
            FDayRows.push_back(TDayRow{TEventCounts::PeriodText(day, TCountPeriod::Day), AllStations(), up, down, run});
        }
    }
    FDaysModel->removeRows(0, FDaysModel->rowCount());
    FDaysModel->setRowCount(int(FDayRows.size()));
    for (int i = 0; i < int(FDayRows.size()); ++i) {
        const TDayRow &r = FDayRows[size_t(i)];
        const QVariant values[6] = {r.Day, r.Station, r.Up, r.Down, r.Up - r.Down, r.Run};
        for (int c = 0; c < 6; ++c) {
            auto *item = new QStandardItem;
            item->setData(values[c], Qt::DisplayRole);
            FDaysModel->setItem(i, c, item);
        }
    }
    const QHeaderView *header = FDays->horizontalHeader();
    if (header->sortIndicatorSection() >= 0)
        FDaysModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    FillChart();
}

void TfSeason::FillChart()
{
    // Days of every station added up, from the first to the last.
    std::map<QString, std::pair<int, int>> byDay;
    for (const TDayRow &r : FDayRows) {
        if (r.Station == AllStations() && StationFilter().isNull())
            continue;
        auto &d = byDay[r.Day];
        d.first += r.Up;
        d.second += r.Down;
    }
    std::vector<TDayFish> days;
    for (const auto &[day, c] : byDay)
        days.push_back(TDayFish{day.mid(5), c.first, c.second});
    FillFishPerDay(FChart->chart(),
                   StationFilter().isNull()
                       ? QStringLiteral("Fish per day, all stations: Up, Down, Net and the net run")
                       : QStringLiteral("Fish per day at %1: Up, Down, Net and the net run").arg(StationFilter()),
                   days, true);
}

void TfSeason::ShowEvents()
{
    if (!FCatalog)
        return;
    TCatalog::TEventFilter f;
    f.Station = StationFilter();
    f.Channel = FChannel->currentIndex();
    f.Direction = FDirection->currentIndex() == 1 ? 'U' : FDirection->currentIndex() == 2 ? 'D' : 0;
    f.Kind = FKind->currentIndex() - 1;
    f.Unreviewed = FUnreviewed->isChecked();
    f.Limit = MaxEvents + 1;
    for (QLineEdit *edit : {FFrom, FTo}) {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            continue;
        qint64 s = 0;
        if (!ParseCatalogTime(text, s)) {
            MessageDlg(QStringLiteral("\"%1\" is not a time as YYYY-MM-DD HH:MM:SS").arg(text), TMsgDlgType::Warning,
                       mbOK);
            return;
        }
        (edit == FFrom ? f.From : f.To) = s;
    }
    std::vector<TCatalog::TEventRow> rows;
    QString error;
    if (!FCatalog->Events(
            f, [&rows](const TCatalog::TEventRow &r) { rows.push_back(r); }, error))
        MessageDlg(error, TMsgDlgType::Error, mbOK);
    const bool more = rows.size() > size_t(MaxEvents);
    if (more)
        rows.resize(size_t(MaxEvents));
    FEventsLabel->setText(more
                              ? QStringLiteral("The first %1 events; narrow the filters to see the rest").arg(MaxEvents)
                              : QStringLiteral("%1 events").arg(rows.size()));
    FEventsModel->SetRows(std::move(rows));
}

void TfSeason::RefreshVerdict(const QString &log, qint64 record)
{
    if (!FCatalog)
        return;
    ShowCounts();
    FEventsModel->RefreshVerdict(*FCatalog, log, record);
}

const std::vector<TCatalog::TEventRow> &TfSeason::Events() const
{
    return FEventsModel->Rows();
}

void TfSeason::OpenEvent(int row)
{
    if (row < 0 || size_t(row) >= Events().size() || !OnOpenEvent)
        return;
    OnOpenEvent(Events()[size_t(row)]);
}

QByteArray TfSeason::TableCsv(const QAbstractItemModel &model)
{
    QByteArray out;
    const auto line = [&](const std::function<QString(int)> &field) {
        for (int c = 0; c < model.columnCount(); ++c) {
            if (c)
                out += ',';
            AppendCsvField(out, field(c));
        }
        out += '\n';
    };
    line([&](int c) { return model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); });
    for (int r = 0; r < model.rowCount(); ++r)
        line([&](int c) { return model.data(model.index(r, c)).toString(); });
    return out;
}

bool TfSeason::ExportCsv(const QAbstractItemModel &model, const QString &title, const QString &suffix)
{
    QString name;
    if (FCatalog && !FCatalog->Target().Postgres) {
        const QFileInfo db(FCatalog->Target().File);
        name = db.dir().filePath(db.completeBaseName() + suffix);
    }
    return ExportCsvAs(this, title, name, [&model] { return TableCsv(model); });
}

TfPlots *TfSeason::ShowPlots()
{
    if (!FCatalog)
        return nullptr;
    if (!FPlots)
        FPlots = new TfPlots(this);
    const QString station = StationFilter();
    const QString title = station.isEmpty() ? QStringLiteral("All stations") : station;
    FPlots->ShowGathered(title, [this, station](TPlotKind kind, TPlotData &data, QString &error) {
        return FCatalog && PlotFromCatalog(*FCatalog, station, kind, data, error);
    });
    FPlots->show();
    FPlots->raise();
    return FPlots;
}

bool TfSeason::ExportDaysCsv()
{
    return ExportCsv(*FDaysModel, QStringLiteral("Export Days"),
                     FVerified->isChecked() ? QStringLiteral("-verified-days.csv") : QStringLiteral("-days.csv"));
}

bool TfSeason::ExportEventsCsv()
{
    return ExportCsv(*FEventsModel, QStringLiteral("Export Events"), QStringLiteral("-events.csv"));
}
