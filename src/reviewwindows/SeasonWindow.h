#pragma once

#include "catalog/Catalog.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QChartView;
class QComboBox;
class QAbstractItemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class TfPlots;
class QStandardItemModel;
class QTableView;
class TSeasonEventsModel;

// The Season window of a catalog: stations by days with Up, Down and Net (table and
// chart, the counter's or the verified counts), and the catalog's events with the filters
// of varlune-cli catalog events. A double click on an event asks to open its log there.
class TfSeason : public QWidget {
    Q_OBJECT
public:
    explicit TfSeason(QWidget *parent = nullptr);
    ~TfSeason() override;

    // Opens the catalog db that is there already (none is made) and shows it; false (with
    // a box saying why) when it cannot be opened. password: PostgreSQL's, used, never kept.
    bool Open(const QString &db, const QString &password = {});
    // Open Catalog: asks for the catalog (recent ones offered) and opens it; false when
    // cancelled or refused.
    bool OpenChosen(class TfOpenCatalog &dialog);
    TCatalog *Catalog() const { return FCatalog.get(); }
    // Reads the counts and the events again (a log was added, a verdict given).
    void Refresh();
    // Reads the counts again, and the verdict of the events shown of record of log.
    void RefreshVerdict(const QString &log, qint64 record);

    // The events shown now, in their order.
    const std::vector<TCatalog::TEventRow> &Events() const;
    // Asks for the event at row of the events table to be shown in a graph.
    void OpenEvent(int row);
    std::function<void(const TCatalog::TEventRow &)> OnOpenEvent;

    // Export CSV of a table as it is shown (its order, its columns): asks for a file.
    bool ExportDaysCsv();
    // The field's plots of the chosen station (or all), in a window of their own.
    TfPlots *ShowPlots();
    bool ExportEventsCsv();
    // The CSV of a table's model: a header line, then one line per row.
    static QByteArray TableCsv(const QAbstractItemModel &model);

    // The most events the table holds at once.
    static constexpr int MaxEvents = 100000;

    QLabel *labCatalog() const { return FCatalogLabel; }
    QComboBox *cmbbxStation() const { return FStation; }
    QCheckBox *chkbxVerified() const { return FVerified; }
    QTableView *tblSeason() const { return FDays; }
    QChartView *chtSeason() const { return FChart; }
    QComboBox *cmbbxChannel() const { return FChannel; }
    QComboBox *cmbbxDirection() const { return FDirection; }
    QComboBox *cmbbxKind() const { return FKind; }
    QLineEdit *edtFrom() const { return FFrom; }
    QLineEdit *edtTo() const { return FTo; }
    QCheckBox *chkbxUnreviewed() const { return FUnreviewed; }
    QPushButton *btnShowEvents() const { return FShow; }
    QTableView *tblEvents() const { return FEventsTable; }
    QLabel *labEvents() const { return FEventsLabel; }
    QPushButton *btnExportDays() const { return FExportDays; }
    QPushButton *btnPlots() const { return FPlotsButton; }
    QPushButton *btnExportEvents() const { return FExportEvents; }

    // The rows of the days table: day, station, up, down, net and the station's cumulative
    // net run; with every station shown, a row of all of them for each day follows.
    struct TDayRow {
        QString Day, Station;
        int Up = 0, Down = 0;
        qint64 Run = 0;
    };
    static QString AllStations() { return QStringLiteral("All stations"); }
    const std::vector<TDayRow> &Days() const { return FDayRows; }

private:
    void BuildForm();
    void ConnectControls();
    void ShowCounts();
    void ShowEvents();
    void FillChart();
    QString StationFilter() const; // null: every station
    bool ExportCsv(const QAbstractItemModel &model, const QString &title, const QString &suffix);

    std::unique_ptr<TCatalog> FCatalog;
    QLabel *FCatalogLabel = nullptr;
    QComboBox *FStation = nullptr;
    QCheckBox *FVerified = nullptr;
    QTableView *FDays = nullptr;
    QStandardItemModel *FDaysModel = nullptr;
    QChartView *FChart = nullptr;
    QComboBox *FChannel = nullptr, *FDirection = nullptr, *FKind = nullptr;
    QLineEdit *FFrom = nullptr, *FTo = nullptr;
    QCheckBox *FUnreviewed = nullptr;
    QPushButton *FShow = nullptr, *FExportDays = nullptr, *FExportEvents = nullptr, *FPlotsButton = nullptr;
    TfPlots *FPlots = nullptr;
    QTableView *FEventsTable = nullptr;
    QLabel *FEventsLabel = nullptr;
    TSeasonEventsModel *FEventsModel = nullptr;
    std::vector<TDayRow> FDayRows;
};
