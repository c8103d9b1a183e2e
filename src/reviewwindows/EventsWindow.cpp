#include "EventsWindow.h"

#include "EventsModel.h"
#include "eventlog/EventList.h"
#include "eventlog/GhostRule.h"
#include "platform/Guard.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {
constexpr int kWidth = 1140, kHeight = 640; // at 96 dpi
constexpr int kColumnWidths[] = {60, 135, 55, 60, 55, 55, 65, 75, 45, 45, 85, 65, 85, 85, 75, 65};
static_assert(std::size(kColumnWidths) == TEventsModel::ColCount);
} // namespace

TfEvents::TfEvents(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("fEvents"));
    resize(kWidth, kHeight);
    FModel = new TEventsModel(this);
    FTable = new QTableView(this);
    FTable->setObjectName(QStringLiteral("tblEvents"));
    FTable->setModel(FModel);
    FTable->setSortingEnabled(true);
    FTable->sortByColumn(TEventsModel::ColRecord, Qt::AscendingOrder);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->verticalHeader()->hide();
    // Fixed row heights: a view over 300,000 rows must not measure each one.
    FTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FTable->verticalHeader()->setDefaultSectionSize(20);
    for (int c = 0; c < TEventsModel::ColCount; ++c)
        FTable->setColumnWidth(c, kColumnWidths[c]);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("labStatus"));
    FStatus->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FTable, 1);
    layout->addWidget(FStatus);

    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(150);
    connect(FProgressTimer, &QTimer::timeout, this, [this] { Guard([this] { UpdateProgress(); }); });
    connect(FTable, &QTableView::doubleClicked, this, Guarded([this](const QModelIndex &i) { ShowRow(i.row()); }));
}

TfEvents::~TfEvents()
{
    StopScan();
}

void TfEvents::StopScan()
{
    FCancel = true;
    if (FWorker.joinable())
        FWorker.join();
    FCancel = false;
}

void TfEvents::ShowLog(TEventList *list)
{
    StopScan();
    const quint64 scan = ++FScan;
    FGeneration = list->Generation();
    setWindowTitle(QStringLiteral("Events - ") + QFileInfo(list->Filename()).fileName());
    std::vector<TEventsModel::TRow> rows(size_t(list->Count()));
    TGhostRule ghosts;
    for (int i = 0; i < list->Count(); ++i) {
        const TEvent &e = *list->Event(i);
        rows[size_t(i)] = {e.StartTime(), e.Channel(), e.Direction(), e.Kind(), e.Finished(),
                           e.Conductivity(), e.SignalSize(), ghosts.Next(e)};
    }
    FModel->SetEvents(std::move(rows));
    FDone = false;
    FBytesDone = 0;
    FBytesTotal = list->FileSize();
    FStatus->setText(QStringLiteral("%1 events; reading their traces...").arg(list->Count()));

    // The worker reads the file with its own reader and touches nothing of the window's
    // thread; the result comes back as a queued call tagged with the scan's number, which
    // Qt drops if the window is gone (the destructor joins the worker first in any case).
    // A result of an earlier scan can still be queued when a new one starts: it is dropped.
    if (!TTraceFeatureScan::CanScan(list->Filename())) {
        // Opening a pipe again could wait for a writer for ever.
        ScanFinished(
            scan,
            std::vector<TTraceFeatures>(
                size_t(list->Count()),
                TTraceFeatures{true, QStringLiteral("The log is not a regular file: its traces cannot be read again"),
                               0, 0, 0, 0, 0}));
        return;
    }
    std::vector<TFeatureEvent> events = TTraceFeatureScan::Snapshot(*list);
    const QString file = list->Filename();
    const qint64 loaded = list->LoadedSize();
    const bool skip = list->DataFile()->SkipBadLines();
    FWorker = std::thread([this, scan, events = std::move(events), file, loaded, skip] {
        auto result = std::make_shared<std::vector<TTraceFeatures>>();
        try {
            *result = TTraceFeatureScan::Scan(
                file, events, &FCancel,
                [this](qint64 done, qint64 total) {
                    FBytesDone = done;
                    FBytesTotal = total;
                },
                false, loaded, skip);
        } catch (...) {
            // Out of memory, say: every row then says its trace was not read.
            result->assign(events.size(),
                           TTraceFeatures{true, QStringLiteral("The traces could not be read"), 0, 0, 0, 0, 0});
        }
        if (FCancel)
            return;
        QMetaObject::invokeMethod(
            this, [this, scan, result] { Guard([&] { ScanFinished(scan, std::move(*result)); }); },
            Qt::QueuedConnection);
    });
    FProgressTimer->start();
}

void TfEvents::UpdateProgress()
{
    if (FDone)
        return;
    const qint64 total = FBytesTotal;
    const int percent = total > 0 ? int(std::min<qint64>(100, FBytesDone * 100 / total)) : 0;
    FStatus->setText(QStringLiteral("%1 events; reading their traces... %2%").arg(FModel->rowCount()).arg(percent));
}

void TfEvents::ScanFinished(quint64 scan, std::vector<TTraceFeatures> features)
{
    // The worker has ended or is about to; the next ShowLog or the destructor joins it.
    if (scan != FScan)
        return;
    FProgressTimer->stop();
    const int failed =
        int(std::count_if(features.begin(), features.end(), [](const TTraceFeatures &f) { return f.Failed; }));
    FModel->SetFeatures(std::move(features));
    FDone = true;
    QString text = QStringLiteral("%1 events").arg(FModel->rowCount());
    if (failed)
        text +=
            QStringLiteral("; %1 traces could not be read (their rows are blank; the tooltip says why)").arg(failed);
    text += QStringLiteral(". Double click a row to show it in the graph.");
    FStatus->setText(text);
}

void TfEvents::ShowRow(int row)
{
    if (row < 0 || row >= FModel->rowCount())
        return;
    if (OnShowRecord)
        OnShowRecord(FModel->EventIndex(row), FGeneration);
}
