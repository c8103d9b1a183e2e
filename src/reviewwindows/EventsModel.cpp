#include "EventsModel.h"

#include "eventlog/RecordFormat.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace {
constexpr int kNone = RecordFormat::NoNumber;
constexpr const char *kColumns[] = {"record",       "start",    "channel",    "direction", "kind",
                                    "finished",     "samples",  "duration_s", "max",       "min",
                                    "peak_to_peak", "peak_abs", "peak_time_s", "conductivity",
                                    "signal_size",  "ghost_of"};

} // namespace

TEventsModel::TEventsModel(QObject *parent) : QAbstractTableModel(parent) {}

const char *TEventsModel::ColumnName(int column)
{
    return column >= 0 && column < ColCount ? kColumns[column] : "";
}

void TEventsModel::SetEvents(std::vector<TRow> rows)
{
    beginResetModel();
    FRows = std::move(rows);
    FFeatures.clear();
    FOrder.resize(FRows.size());
    std::iota(FOrder.begin(), FOrder.end(), 0);
    endResetModel();
    if (FSortColumn >= 0 && FSortColumn != ColRecord)
        Resort();
}

void TEventsModel::SetFeatures(std::vector<TTraceFeatures> features)
{
    if (features.size() != FRows.size())
        return;
    FFeatures = std::move(features);
    if (FSortColumn >= ColSamples && FSortColumn <= ColPeakTime)
        Resort();
    else if (!FRows.empty())
        emit dataChanged(index(0, ColSamples), index(rowCount() - 1, ColPeakTime));
}

int TEventsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int TEventsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

qint64 TEventsModel::Key(int e, int column) const
{
    const TRow &r = FRows[size_t(e)];
    switch (column) {
    case ColRecord:
        return e;
    case ColStart:
        return qint64(std::llround(r.Start * 86400.0));
    case ColChannel:
        return r.Channel;
    case ColDirection:
        return r.Direction == 'E' ? 0 : r.Direction == 'D' ? 2 : r.Direction == 'U' ? 3 : 1;
    case ColKind:
        return int(r.Kind);
    case ColFinished:
        return r.Finished;
    case ColConductivity:
        return r.Conductivity == kNone ? LLONG_MIN : r.Conductivity;
    case ColSignalSize:
        return r.Signal == kNone ? LLONG_MIN : r.Signal;
    case ColGhostOf:
        return r.GhostOf < 0 ? LLONG_MIN : r.GhostOf;
    default:
        break;
    }
    if (FFeatures.empty() || FFeatures[size_t(e)].Failed)
        return LLONG_MIN;
    const TTraceFeatures &f = FFeatures[size_t(e)];
    if (column == ColSamples || column == ColDuration)
        return f.Samples;
    if (f.Samples == 0)
        return LLONG_MIN + 1;
    switch (column) {
    case ColMax:
        return f.Max;
    case ColMin:
        return f.Min;
    case ColPeakToPeak:
        return f.PeakToPeak();
    case ColPeakAbs:
        return f.PeakAbs;
    default:
        return f.PeakPos;
    }
}

QString TEventsModel::Text(int e, int column) const
{
    const TRow &r = FRows[size_t(e)];
    switch (column) {
    case ColRecord:
        return QString::number(e + 1);
    case ColStart: {
        return IsoDateTimeText(r.Start);
    }
    case ColChannel:
        return QString::number(r.Channel);
    case ColDirection:
        return QLatin1String(DirectionName(char(r.Direction)));
    case ColKind:
        return KindText(r.Kind);
    case ColFinished:
        return r.Finished ? QStringLiteral("1") : QStringLiteral("0");
    case ColConductivity:
        return r.Conductivity == kNone ? QString() : QString::number(r.Conductivity);
    case ColSignalSize:
        return r.Signal == kNone ? QString() : QString::number(r.Signal);
    case ColGhostOf:
        return r.GhostOf < 0 ? QString() : QString::number(r.GhostOf + 1);
    default:
        break;
    }
    if (FFeatures.empty() || FFeatures[size_t(e)].Failed)
        return QString();
    const TTraceFeatures &f = FFeatures[size_t(e)];
    if (column == ColSamples)
        return QString::number(f.Samples);
    if (column == ColDuration)
        return SampleSecondsText(f.Samples);
    if (f.Samples == 0)
        return QString();
    switch (column) {
    case ColMax:
        return QString::number(f.Max);
    case ColMin:
        return QString::number(f.Min);
    case ColPeakToPeak:
        return QString::number(f.PeakToPeak());
    case ColPeakAbs:
        return QString::number(f.PeakAbs);
    default:
        return SampleSecondsText(f.PeakPos);
    }
}

QVariant TEventsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(FOrder.size()))
        return QVariant();
    const int e = FOrder[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return Text(e, index.column());
    case Qt::TextAlignmentRole:
        return index.column() == ColStart || index.column() == ColDirection || index.column() == ColKind
                   ? int(Qt::AlignLeft | Qt::AlignVCenter)
                   : int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (!FFeatures.empty() && FFeatures[size_t(e)].Failed)
            return QStringLiteral("The trace cannot be read: ") + FFeatures[size_t(e)].Failure;
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant TEventsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QString::fromLatin1(ColumnName(section));
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TEventsModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ColCount)
        return;
    FSortColumn = column;
    FSortOrder = order;
    Resort();
}

void TEventsModel::Resort()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> eventsBefore;
    for (const QModelIndex &i : before)
        eventsBefore.push_back(FOrder[size_t(i.row())]);

    // Keys once, then a stable sort: ties keep file order in either direction.
    std::vector<std::pair<qint64, int>> keyed(FRows.size());
    for (size_t i = 0; i < FRows.size(); ++i)
        keyed[i] = {Key(int(i), FSortColumn), int(i)};
    if (FSortOrder == Qt::AscendingOrder)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<int> rowOf(FRows.size());
    for (size_t r = 0; r < keyed.size(); ++r) {
        FOrder[r] = keyed[r].second;
        rowOf[size_t(keyed[r].second)] = int(r);
    }
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k)
        after << index(rowOf[size_t(eventsBefore[size_t(k)])], before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
