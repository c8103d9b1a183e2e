// Adding a log: its events read on a thread of their own and written a block at a time
// (on PostgreSQL also by side connections), with their hours counted.
#include "CatalogSql.h"
#include "LogIndexer.h"
#include "eventlog/GhostRule.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using namespace CatalogImpl;

bool TCatalog::AddLog(const QString &file, const QString &station, TAddResult &result, QString &error)
{
    result = TAddResult();
    const QFileInfo info(file);
    if (!info.exists()) {
        error = QStringLiteral("File %1 not found").arg(file);
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("%1 is not a regular file").arg(file);
        return false;
    }
    const QString path = info.canonicalFilePath();
    const QString name = station.isEmpty() ? QFileInfo(path).dir().dirName() : station;
    return Transaction(
        [&] {
            result = TAddResult();
            AddOnce(path, name, result);
        },
        error);
}

namespace {
TStoredEvent Stored(const TIndexedEvent &e, int nth)
{
    TStoredEvent s;
    s.Record = e.Record;
    s.Line = e.Line;
    s.FilePos = e.FilePos;
    s.Start = e.StartSeconds;
    s.Channel = e.Channel;
    s.Direction = e.Direction;
    s.Kind = e.Kind;
    s.Finished = e.Finished;
    s.Samples = e.Features.Failed ? -1 : e.Features.Samples;
    s.Nth = nth;
    s.Conductivity = e.Conductivity;
    s.Signal = e.Signal;
    s.Figures = s.Samples > 0;
    if (s.Figures) {
        s.Max = e.Features.Max;
        s.Min = e.Features.Min;
        s.PeakAbs = e.Features.PeakAbs;
        s.PeakPos = e.Features.PeakPos;
    }
    return s;
}

// PostgreSQL spends most of a large add taking apart the blocks' text, one statement
// after another on the add's connection. These write blocks on connections of their own,
// in parallel, under a staging id of their own, negated (never that of a log, nor one of
// an earlier attempt, whose rows an add may be taking away): no reader looks at such rows
// (every query of events names a station's or a log's real id), and the add's transaction
// gives them the log's id once all are in, so the catalog still changes only when that one
// transaction commits. Rows left by an add that failed or died are taken away by Discard
// or by a later add (TCatalog::DropStaged); the add's transaction holds an advisory lock on
// the staging id meanwhile, so that no other add takes them away too early.
qint32 StagedKey(qint64 staged)
{
    return qint32(staged & 0x7FFFFFFF);
}

class TSideWriters {
public:
    static constexpr int kThreads = 3;
    TSideWriters(const TCatalogTarget &target, qint64 staged, const QString &station)
        : FTarget(target), FStaged(staged), FStation(station)
    {
        static std::atomic<int> made{0};
        const int n = ++made;
        for (int k = 0; k < kThreads; ++k)
            FThreads.emplace_back([this, n, k] { Run(QStringLiteral("varlune-side-%1-%2").arg(n).arg(k)); });
    }
    ~TSideWriters()
    {
        if (!FFinished)
            Discard();
    }
    // False when no side connection could be opened (a server at its limit of
    // connections): the caller writes the block itself.
    bool Put(std::vector<TStoredEvent> &events)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return FQueue.size() < size_t(2 * kThreads) || FLive == 0 || !FError.isNull(); });
        if (!FError.isNull())
            throw ESqlError(FError, false);
        if (FLive == 0)
            return false;
        FQueue.push_back(std::move(events));
        FChanged.notify_all();
        return true;
    }
    // Waits for every block to be in; a failure of any is thrown. Returns the blocks no
    // side connection took, for the caller to write.
    std::deque<std::vector<TStoredEvent>> Finish()
    {
        Stop();
        if (!FError.isNull())
            throw ESqlError(FError, false); // the rows written go with Discard
        FFinished = true;
        return std::move(FQueue);
    }

private:
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FClosing = true;
        }
        FChanged.notify_all();
        for (std::thread &t : FThreads)
            if (t.joinable())
                t.join();
    }
    // The rows written so far go again, as far as the server lets them; those it does
    // not are taken away by a later add.
    void Discard()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FError.isNull())
                FError = QStringLiteral("the add was given up");
            FQueue.clear();
        }
        Stop();
        const QString name = QStringLiteral("varlune-side-discard-%1").arg(FStaged);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            SetUpPostgres(db, FTarget);
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("DELETE FROM event_blocks WHERE log_id = ?"));
                q.bindValue(0, -FStaged);
                q.exec();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    void Fail(const QString &error)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FError.isNull())
            FError = error;
        FChanged.notify_all();
    }
    void Run(const QString &name)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            SetUpPostgres(db, FTarget);
            if (!db.open()) {
                // The others, or the add's own connection, write its share.
                std::lock_guard<std::mutex> lock(FMutex);
                --FLive;
                FChanged.notify_all();
            } else {
                try {
                    TSql insert(db, true, kInsertBlock);
                    for (;;) {
                        std::vector<TStoredEvent> events;
                        {
                            std::unique_lock<std::mutex> lock(FMutex);
                            FChanged.wait(lock, [&] { return !FQueue.empty() || FClosing || !FError.isNull(); });
                            if (FQueue.empty() || !FError.isNull())
                                break;
                            events = std::move(FQueue.front());
                            FQueue.pop_front();
                            FChanged.notify_all();
                        }
                        InsertBlock(insert, -FStaged, FStation, events);
                    }
                } catch (const Exception &e) {
                    Fail(e.Message());
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    const TCatalogTarget FTarget;
    const qint64 FStaged;
    const QString FStation;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::vector<TStoredEvent>> FQueue;
    bool FClosing = false, FFinished = false;
    int FLive = kThreads; // threads that opened their connection or may still
    QString FError;
    std::vector<std::thread> FThreads;
};

// The events of one log written a block at a time. An event another log of the station
// holds already (an overlapping download) is stored but not counted again.
class TBlockWriter {
public:
    // side: on PostgreSQL, a log of more than one block is written by side writers
    // from its second block on.
    TBlockWriter(QSqlDatabase &db, const TCatalogTarget &target, qint64 logId, const QString &station)
        : FDb(db), FPg(target.Postgres), FTarget(target), FLogId(logId), FStation(station)
    {
    }
    // Every block is in the catalog under the log's id (within the add's transaction).
    void Finish()
    {
        Flush();
        if (FSide) {
            for (const std::vector<TStoredEvent> &left : FSide->Finish())
                Insert(left);
            TSql(FDb, FPg, "UPDATE event_blocks SET log_id = ? WHERE log_id = ?")
                .Bind(0, FLogId)
                .Bind(1, -FStaged)
                .Exec();
        }
    }
    void Add(const TIndexedEvent &e)
    {
        if (e.StartSeconds != FRunSecond) {
            FRunSecond = e.StartSeconds;
            FRun.clear();
        }
        const std::tuple<int, int, int, int> k{e.Channel, e.Direction, int(e.Kind),
                                               e.Features.Failed ? -1 : e.Features.Samples};
        if (!FEvents.empty() && e.Record != FEvents.back().Record + 1)
            Flush();
        FEvents.push_back(Stored(e, Nth(k)++));
        SetGhost(FEvents.back());
        if (FEvents.size() >= kBlockEvents)
            Flush();
    }
    // The ghost rule goes on from the events of the log read before the pass began.
    void SetGhost(TStoredEvent &e)
    {
        e.GhostOf = FGhosts.Next(int(e.Record - 1), e.Start, e.Channel, e.Direction, e.Kind, e.Signal) + 1;
    }
    // The events of the same second read before the pass began count towards nth.
    void Seed(qint64 second, const std::tuple<int, int, int, int> &k)
    {
        if (second != FRunSecond) {
            FRunSecond = second;
            FRun.clear();
        }
        ++Nth(k);
    }
    void Flush()
    {
        if (FEvents.empty())
            return;
        qint64 lo = FEvents.front().Start, hi = lo;
        for (const TStoredEvent &e : FEvents) {
            lo = std::min(lo, e.Start);
            hi = std::max(hi, e.Start);
        }
        std::set<TEventKey> held;
        {
            if (!FHeld)
                FHeld.reset(new TSql(FDb, FPg,
                                     "SELECT log_id, first_record, events, body FROM event_blocks WHERE station = ? "
                                     "AND hi_s >= ? AND lo_s <= ? AND log_id <> ? AND log_id > 0"));
            TSql &q = *FHeld;
            q.Bind(0, FStation).Bind(1, lo).Bind(2, hi).Bind(3, FLogId).Exec();
            std::vector<TStoredEvent> other;
            while (q.Next()) {
                DecodeBlock(q.Value(3), q.Int(0), q.Int(1), q.Int(2), other);
                for (const TStoredEvent &e : other)
                    if (e.Start >= lo && e.Start <= hi)
                        held.insert(KeyOf(e));
            }
            q.Finish();
        }
        for (const TStoredEvent &e : FEvents) {
            if (!held.empty() && held.count(KeyOf(e)))
                continue;
            // Events come in time order, nearly always: the hour of a channel's last
            // event is kept at hand rather than looked up in the map each time.
            const qint64 hour = e.Start / 3600;
            const size_t ch = size_t(e.Channel & 7);
            if (!FCell[ch] || FHour[ch] != hour) {
                FHour[ch] = hour;
                FCell[ch] = &Hours[{hour, e.Channel}];
            }
            std::array<qint64, 6> &c = *FCell[ch];
            const int fish = Fish(e.Kind, e.Direction);
            // New events carry no verdict yet: verified and counter's calls agree.
            CountEvent(c, e, fish, fish);
        }
        Written += qint64(FEvents.size());
        if (FPg && !FSide && FBlocks > 0)
            FSide = std::make_unique<TSideWriters>(FTarget, NewStaging(), FStation);
        ++FBlocks;
        if (FSide && FSide->Put(FEvents)) {
            FEvents = std::vector<TStoredEvent>();
            FEvents.reserve(kBlockEvents);
            return;
        }
        Insert(FEvents);
        FEvents.clear();
    }
    qint64 Written = 0;
    THourCounts Hours; // of the new events no other log holds

private:
    // A staging id for the side writers, locked for this add's transaction.
    qint64 NewStaging()
    {
        TSql next(FDb, FPg, "SELECT nextval('staging_ids')");
        next.Exec();
        if (!next.Next())
            throw ESqlError(QStringLiteral("no staging id"), false);
        FStaged = next.Int(0);
        next.Finish();
        TSql(FDb, FPg, "SELECT pg_advisory_xact_lock(3, ?)").Bind(0, StagedKey(FStaged)).Exec();
        return FStaged;
    }
    void Insert(const std::vector<TStoredEvent> &events)
    {
        if (!FInsert)
            FInsert.reset(new TSql(FDb, FPg, kInsertBlock));
        InsertBlock(*FInsert, FLogId, FStation, events);
    }
    QSqlDatabase &FDb;
    bool FPg;
    const TCatalogTarget &FTarget;
    qint64 FLogId;
    QString FStation;
    qint64 FBlocks = 0, FStaged = 0;
    std::unique_ptr<TSideWriters> FSide;
    std::vector<TStoredEvent> FEvents;
    std::unique_ptr<TSql> FInsert, FHeld;
    qint64 FHour[8] = {};
    std::array<qint64, 6> *FCell[8] = {}; // map nodes stay where they are
    // The events of this second so far, by key: few, so a short list.
    int &Nth(const std::tuple<int, int, int, int> &k)
    {
        for (auto &[key, n] : FRun)
            if (key == k)
                return n;
        FRun.emplace_back(k, 0);
        return FRun.back().second;
    }
    qint64 FRunSecond = -1;
    TGhostRule FGhosts;
    std::vector<std::pair<std::tuple<int, int, int, int>, int>> FRun;
};
} // namespace

void TCatalog::DropStaged()
{
    std::vector<qint64> staged;
    {
        TSql &q = Kept("SELECT DISTINCT log_id FROM event_blocks WHERE log_id < 0");
        q.Exec();
        while (q.Next())
            staged.push_back(q.Int(0));
        q.Finish();
    }
    for (const qint64 id : staged) {
        // Its add is over when nobody holds its lock.
        TSql &q = Kept("SELECT pg_try_advisory_xact_lock(3, ?)");
        q.Bind(0, StagedKey(-id)).Exec();
        const bool over = q.Next() && q.Value(0).toBool();
        q.Finish();
        if (over)
            Kept("DELETE FROM event_blocks WHERE log_id = ?").Bind(0, id).Exec();
    }
}

namespace {
// Stops the reading thread when the writer gave up.
class EReadStopped : public Exception {
    using Exception::Exception;
};

// The log is read on a thread of its own while this one writes the rows (the database
// connection belongs to this thread): reading then costs no time of its own. Batches wait
// in a short queue, so memory stays bounded. An exception of write is passed on once the
// reader has stopped.
bool ReadAndWrite(TLogIndexer &indexer, const QString &path, const TIndexResume &from,
                  const std::function<void(const TIndexedEvent &)> &write, QString &failure)
{
    constexpr size_t kBatch = 4096, kQueued = 8;
    std::mutex m;
    std::condition_variable changed;
    std::deque<std::vector<TIndexedEvent>> queue;
    bool done = false, stop = false, read = false;
    std::thread reader([&] {
        std::vector<TIndexedEvent> batch;
        auto hand = [&] {
            std::unique_lock<std::mutex> lock(m);
            changed.wait(lock, [&] { return queue.size() < kQueued || stop; });
            if (stop)
                throw EReadStopped(QString());
            queue.push_back(std::move(batch));
            batch.clear();
            changed.notify_all();
        };
        bool ok = false;
        try {
            ok = indexer.Run(
                path, from,
                [&](const TIndexedEvent &e) {
                    batch.push_back(e);
                    if (batch.size() >= kBatch)
                        hand();
                },
                failure);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        std::unique_lock<std::mutex> lock(m);
        if (ok && !stop && !batch.empty())
            queue.push_back(std::move(batch));
        read = ok;
        done = true;
        changed.notify_all();
    });
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        changed.notify_all();
        reader.join();
    };
    try {
        for (;;) {
            std::vector<TIndexedEvent> batch;
            {
                std::unique_lock<std::mutex> lock(m);
                changed.wait(lock, [&] { return !queue.empty() || done; });
                if (queue.empty())
                    break;
                batch = std::move(queue.front());
                queue.pop_front();
                changed.notify_all();
            }
            for (const TIndexedEvent &e : batch)
                write(e);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return read;
}
} // namespace

void TCatalog::AddOnce(const QString &path, const QString &station, TAddResult &result)
{
    const bool pg = FTarget.Postgres;
    Lock(1, path);
    Lock(2, station);
    result.Path = path;
    result.Station = station;

    qint64 logId = -1;
    QString oldStation;
    qint64 bytesIndexed = 0, headBytes = 0;
    QString headHash;
    TIndexResume from;
    {
        TSql &q =
            Kept("SELECT id, station, bytes_indexed, head_bytes, head_hash, resume_offset, resume_line, resume_record "
                 "FROM logs WHERE path = ?");
        q.Bind(0, path).Exec();
        if (q.Next()) {
            logId = q.Int(0);
            oldStation = q.Text(1);
            bytesIndexed = q.Int(2);
            headBytes = q.Int(3);
            headHash = q.Text(4);
            from = TIndexResume{q.Int(5), q.Int(6), q.Int(7)};
        }
        q.Finish();
    }
    const qint64 size = QFileInfo(path).size();
    bool whole = logId < 0;
    if (!whole) {
        bool complete = false;
        const QString now = HeadHash(path, headBytes, complete);
        whole = oldStation != station || size < bytesIndexed || !complete || now != headHash;
    }
    if (logId < 0) {
        TSql &q =
            Kept("INSERT INTO logs (path, station, size, head_bytes, head_hash, bytes_indexed, lines, records, "
                 "resume_offset, resume_line, resume_record) VALUES (?, ?, 0, 0, '', 0, 0, 0, 0, 0, 0) RETURNING id");
        q.Bind(0, path).Bind(1, station).Exec();
        if (!q.Next())
            throw ESqlError(QStringLiteral("the new log got no id"), false);
        logId = q.Int(0);
        q.Finish();
    }
    if (whole)
        from = TIndexResume();
    result.Whole = whole;
    const bool unchanged = !whole && size == bytesIndexed;

    if (!unchanged) {
        // The events the pass reads again go first, with the range of times they covered.
        const QString affected = oldStation.isEmpty() ? station : oldStation;
        qint64 lo = -1, hi = -1;
        {
            // Blocks wholly after the resume point; the one it falls in adds its own below.
            TSql &q = Kept("SELECT MIN(lo_s), MAX(hi_s) FROM event_blocks WHERE log_id = ? AND first_record > ?");
            q.Bind(0, logId).Bind(1, from.Record).Exec();
            if (q.Next() && !q.Null(0)) {
                lo = q.Int(0);
                hi = q.Int(1);
            }
            q.Finish();
        }
        // The block the resume point falls in keeps the events before it.
        std::vector<TStoredEvent> kept;
        qint64 keptFirst = -1;
        bool cut = false;
        if (from.Record > 0) {
            TSql &q = Kept("SELECT first_record, events, body FROM event_blocks WHERE log_id = ? AND first_record <= ? "
                           "ORDER BY first_record DESC LIMIT 1");
            q.Bind(0, logId).Bind(1, from.Record).Exec();
            if (q.Next()) {
                keptFirst = q.Int(0);
                DecodeBlock(q.Value(2), logId, keptFirst, q.Int(1), kept);
            }
            q.Finish();
            while (!kept.empty() && kept.back().Record > from.Record) {
                const qint64 start = kept.back().Start;
                lo = lo < 0 ? start : std::min(lo, start);
                hi = hi < 0 ? start : std::max(hi, start);
                kept.pop_back();
                cut = true;
            }
        }
        Kept("DELETE FROM event_blocks WHERE log_id = ? AND first_record + events - 1 > ?")
            .Bind(0, logId)
            .Bind(1, from.Record)
            .Exec();
        Kept("DELETE FROM verdicts WHERE log_id = ? AND record > ?").Bind(0, logId).Bind(1, from.Record).Exec();

        if (pg)
            DropStaged();
        TBlockWriter writer(FDb, FTarget, logId, station);
        if (cut && !kept.empty()) {
            TSql insert(FDb, pg, kInsertBlock);
            InsertBlock(insert, logId, station, kept);
        }
        if (!kept.empty()) {
            // nth goes on from the events of the last second read before, as a whole read
            // would have counted them.
            size_t i = kept.size();
            while (i > 0 && kept[i - 1].Start == kept.back().Start)
                --i;
            std::vector<TStoredEvent> earlier;
            qint64 before = keptFirst;
            while (i == 0 && before > 1) {
                TSql &q =
                    Kept("SELECT first_record, events, body FROM event_blocks WHERE log_id = ? AND first_record < ? "
                         "ORDER BY first_record DESC LIMIT 1");
                q.Bind(0, logId).Bind(1, before).Exec();
                std::vector<TStoredEvent> prev;
                if (q.Next()) {
                    before = q.Int(0);
                    DecodeBlock(q.Value(2), logId, before, q.Int(1), prev);
                }
                q.Finish();
                if (prev.empty())
                    break;
                size_t j = prev.size();
                while (j > 0 && prev[j - 1].Start == kept.back().Start)
                    --j;
                earlier.insert(earlier.begin(), prev.begin() + qsizetype(j), prev.end());
                if (j > 0)
                    break;
            }
            auto seed = [&](const TStoredEvent &e) {
                writer.Seed(e.Start, {e.Channel, e.Direction, int(e.Kind), e.Samples});
            };
            for (TStoredEvent e : kept)
                writer.SetGhost(e);
            for (const TStoredEvent &e : earlier)
                seed(e);
            for (size_t k = i; k < kept.size(); ++k)
                seed(kept[k]);
        }
        TLogIndexer indexer;
        QString failure;
        const bool read = ReadAndWrite(
            indexer, path, from, [&](const TIndexedEvent &e) { writer.Add(e); }, failure);
        if (!read)
            throw Exception(failure + QStringLiteral(": the catalog was left as it was"));
        writer.Finish();
        AddHours(station, writer.Hours, true);
        // The hours whose events went: counted again from what is there now.
        if (lo >= 0)
            Recount(affected, lo, hi);
        result.Warnings << indexer.Warnings();
        result.NewRecords = writer.Written;
        result.FromOffset = from.Offset;
        result.BytesRead = indexer.BytesRead();
        bool complete = false;
        const qint64 head = std::min(kHeadBytes, indexer.BytesIndexed());
        const QString hash = HeadHash(path, head, complete);
        const TIndexResume &r = indexer.Resume();
        Kept("UPDATE logs SET station = ?, size = ?, head_bytes = ?, head_hash = ?, bytes_indexed = ?, lines = ?, "
             "records = ?, resume_offset = ?, resume_line = ?, resume_record = ? WHERE id = ?")
            .Bind(0, station)
            .Bind(1, std::max(size, indexer.BytesIndexed()))
            .Bind(2, head)
            .Bind(3, hash)
            .Bind(4, indexer.BytesIndexed())
            .Bind(5, indexer.Lines())
            .Bind(6, indexer.Records())
            .Bind(7, r.Offset)
            .Bind(8, r.Line)
            .Bind(9, r.Record)
            .Bind(10, logId)
            .Exec();
    }
    {
        TSql &q = Kept("SELECT records FROM logs WHERE id = ?");
        q.Bind(0, logId).Exec();
        if (q.Next())
            result.Records = q.Int(0);
        q.Finish();
    }
    SyncVerdicts(logId, path, whole, result);
}
