#pragma once

#include "EventBlocks.h"
#include "eventlog/Event.h"
#include "eventlog/EventCounts.h"
#include "review/ReviewFile.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Up, down, verified up, verified down, events and dummies by (hour, channel).
using THourCounts = std::map<std::pair<qint64, int>, std::array<qint64, 6>>;

// Where a catalog lives: a SQLite file, or a PostgreSQL database named by a URI
// (postgresql://[user@]host[:port]/dbname, postgresql:///dbname?host=/socket/dir&user=NAME).
// Passwords come the libpq way (PGPASSWORD, ~/.pgpass); one given in the URI is used but
// never shown.
struct TCatalogTarget {
    bool Postgres = false;
    QString File; // SQLite
    QString Host, Database, User, Password, Options;
    int Port = -1;

    // False with the reason (which never holds the password) when db names no catalog.
    static bool Parse(const QString &db, TCatalogTarget &target, QString &error);
    // The catalog as it may be shown: a URI without its password, or the file.
    QString Display() const;
};

// The season catalog: many logs of many stations in one database, each event of a
// station counted and listed once however many logs (overlapping downloads) hold it, with
// the first log catalogued that holds it. SQLite and PostgreSQL go through the same
// statements; every outside value is a bound parameter.
class TCatalog {
public:
    static constexpr int SchemaVersion = 6;

    TCatalog();
    ~TCatalog();
    TCatalog(const TCatalog &) = delete;
    TCatalog &operator=(const TCatalog &) = delete;

    // Create: a SQLite file is made when missing. Existing: only a catalog that is there
    // already is opened; anything else is refused before a byte is written.
    enum class TOpenMode { Create, Existing };
    // Opens db and brings its schema up to date. password, when given, is used in place
    // of one the URI holds (PostgreSQL), and is never shown.
    bool Open(const QString &db, QString &error, TOpenMode mode = TOpenMode::Create, const QString &password = {});
    bool IsOpen() const { return FOpen; }
    const TCatalogTarget &Target() const { return FTarget; }

    struct TAddResult {
        QString Path; // the log as catalogued (its canonical path)
        QString Station;
        qint64 Records = 0;    // events of the log
        qint64 NewRecords = 0; // of those, read by this add
        qint64 FromOffset = 0; // where the read began
        qint64 BytesRead = 0;
        bool Whole = false; // the log was indexed from its start (new, shrunk or changed)
        QStringList Warnings;
    };
    // Records file with its events and verdicts in one transaction: on failure the
    // catalog is as it was. station empty: the name of the log's folder. A log seen before
    // is read on from where its traces were still open; one that shrank, whose first
    // 64 KiB changed or whose station changed is indexed again whole.
    bool AddLog(const QString &file, const QString &station, TAddResult &result, QString &error);

    // Per station, each period from its first event to its last, every channel.
    // sink(station, period key, cells of channels 1 to 4).
    bool Counts(TCountPeriod period, bool verified, const QString &station,
                const std::function<void(const QString &, qint64, const std::array<TCountCell, 4> &)> &sink,
                QString &error);

    struct TEventFilter {
        QString Station;
        int Channel = 0;           // 0: any
        char Direction = 0;        // 'U' (fish counted Up: any letter but D), 'D', or 0: any
        int Kind = -1;             // TEventKind, or -1: any
        qint64 From = -1, To = -1; // seconds since 30 December 1899, both included; -1: open
        bool Unreviewed = false;   // only events without a verdict
        int Limit = 0;             // 0: all
    };
    struct TEventRow {
        QString Station, Log;
        qint64 Record = 0, Line = 0, StartSeconds = 0;
        int Channel = 0;
        unsigned char Direction = 0;
        TEventKind Kind = TEventKind::Fish;
        bool Finished = false;
        int Samples = 0;
        int PeakAbs = -1; // -1 for a trace without samples
        QString Verdict, Species;
        int Conductivity = -32768, Signal = -32768; // RecordFormat::NoNumber: none
        qint64 GhostOf = 0;                         // record of the same log; 0: none
        QString Suggestion;                         // catalog suggest's: up, down, not-fish; empty: none
        double Confidence = -1;                     // the suggestion's, 0 to 1
    };
    bool Events(const TEventFilter &filter, const std::function<void(const TEventRow &)> &sink, QString &error);

    struct TLogRow {
        QString Path, Station;
        qint64 Records = 0, BytesIndexed = 0, First = -1, Last = -1; // First, Last: seconds, -1 without events
    };
    bool Logs(const std::function<void(const TLogRow &)> &sink, QString &error);
    bool Stations(QStringList &stations, QString &error);

    // The verdict of record (line: its start record's) of a catalogued log, as the review
    // file now says. A log the catalog does not hold is left alone (true).
    bool SetVerdict(const QString &file, qint64 record, qint64 line, TVerdict verdict, const QString &species,
                    QString &error);

    // The same, with the verdict and species that file's review file now holds for record.
    bool SyncRecord(const QString &file, qint64 record, qint64 line, QString &error);

    // Suggested verdicts (catalog suggest): the logs of a station, the up, down and
    // not-fish verdicts given to their records, and each record's suggestion, stored for
    // the whole station at once (those stored before for it go).
    struct TStationLog {
        qint64 Id = 0;
        QString Path;
    };
    bool StationLogs(const QString &station, std::vector<TStationLog> &logs, QString &error);
    // (log id, record) -> verdict text
    bool StationVerdicts(const QString &station, std::map<std::pair<qint64, qint64>, QString> &verdicts,
                         QString &error);
    struct TSuggestionRow {
        qint64 LogId = 0, Record = 0;
        QString Suggestion;
        double Confidence = 0;
    };
    bool StoreSuggestions(const QString &station, const std::vector<TSuggestionRow> &rows, QString &error);

    // Settings of a station (size.bounds): its value, null when it has none; set (an
    // empty value takes it away); every one, by station and key.
    bool StationSetting(const QString &station, const QString &key, QString &value, QString &error);
    bool SetStationSetting(const QString &station, const QString &key, const QString &value, QString &error);
    bool StationSettings(const std::function<void(const QString &, const QString &, const QString &)> &sink,
                         QString &error);

    // Text that may hold the password, with it taken out.
    QString Scrub(const QString &text) const;

private:
    void AddOnce(const QString &path, const QString &station, TAddResult &result);
    // fresh: every event of the log was written by this add.
    void SyncVerdicts(qint64 logId, const QString &file, bool fresh, TAddResult &result);
    struct TBlockCursor;
    // The stored event of record of a log, or null; valid until the next look-up.
    const TStoredEvent *FindEvent(TBlockCursor &cursor, qint64 logId, qint64 record);
    // The start (seconds) of the event, -1 when the log has no such record. recount
    // false: its hour and day are left for the caller to count again.
    qint64 SetRowVerdict(TBlockCursor &cursor, qint64 logId, qint64 record, const QString &verdict,
                         const QString &species, bool recount = true);
    struct TStationRow {
        TStoredEvent E;
        qint64 LogId = 0;
    };
    using TSettled = std::function<bool(std::vector<TStationRow>::iterator, std::vector<TStationRow>::iterator)>;
    // The stored events of station that start in lo to hi and that keep takes, handed to
    // settled a few seconds at a time, each second once no block still to read can hold
    // it, sorted by event and then log: the rows of one event (one per log that holds it)
    // come together, the first log's first. settled returns false to stop.
    void ScanStation(const QString &station, qint64 lo, qint64 hi,
                     const std::function<bool(const TStoredEvent &)> &keep, const TSettled &settled);
    // The hourly counts of station for the hours of lo to hi (seconds), from its events.
    void Recount(const QString &station, qint64 lo, qint64 hi, bool days = true);
    // The daily counts of station for the days of firstHour to lastHour, from its hourly ones.
    void RecountDays(const QString &station, qint64 firstHour, qint64 lastHour);
    // Adds the hours' counts to the hourly counts; days: and counts their days again.
    void AddHours(const QString &station, const THourCounts &hours, bool days);
    // PostgreSQL: rows of blocks staged on side connections by adds that are over go.
    void DropStaged();
    // Schema 3 kept a row per event: they go into blocks.
    void MoveRowsToBlocks();
    void Migrate();
    // (log id, record) -> (suggestion, confidence) of station.
    std::map<std::pair<qint64, qint64>, std::pair<QString, double>> LoadSuggestions(const QString &station);
    void Begin();
    void Commit();
    void Rollback();
    void Lock(int space, const QString &key);
    // Runs work in a transaction, again when another writer got in the way.
    bool Transaction(const std::function<void()> &work, QString &error);

    struct TKept;
    // A statement prepared once for the life of the connection.
    class TCatalogSql &Kept(const QString &sql);

    TCatalogTarget FTarget;
    QString FConnection;
    QSqlDatabase FDb;
    std::unique_ptr<TKept> FKept;
    bool FOpen = false;
};

// Seconds since 30 December 1899 of "YYYY-MM-DD HH:MM:SS" (false when text is not such a
// time); IsoDateTimeText writes them.
bool ParseCatalogTime(const QString &text, qint64 &seconds);
