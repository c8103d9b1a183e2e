// Season catalog benchmark: `varlune-cli catalog add` of a generated 300,000-event log and
// its re-add after 400 events were appended, `catalog counts` against `counts` on that log,
// and `catalog add` of a 3,000,000-event log against `features` on it with its peak memory;
// on SQLite and, when the PostgreSQL 15 server programs are installed, on a private server.

#include "ChildRun.h"
#include "LogGenerator.h"
#include "PgServer.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char *const kHelp =
    "Usage: bench_catalog [OPTIONS]\n"
    "\n"
    "Times `varlune-cli catalog add` of a generated 300,000-event log (about 128 MiB) and its\n"
    "re-add after 400 events were appended, `catalog counts` against `counts` on the same log, and\n"
    "`catalog add` of a 3,000,000-event log against `features` on it (peak memory from wait4), on\n"
    "SQLite and, when /usr/lib/postgresql/15/bin has the server, on a private PostgreSQL server.\n"
    "\n"
    "  --cli PATH     varlune-cli to measure (default: $VARLUNE_CLI, else the one in the same\n"
    "                 build tree as this program)\n"
    "  --runs N       runs of each timed command (default 3)\n"
    "  --big FILE     the 3,000,000-event log to use instead of generating one (1.3 GB)\n"
    "  --no-big       leave out the 3,000,000-event case\n"
    "  --no-postgres  SQLite only\n";


TRun Must(const std::vector<std::string> &argv, const char *what, bool keep = false)
{
    TRun r = Spawn(argv, keep);
    if (r.Status != 0)
        throw std::runtime_error(std::string(what) + " failed (status " + std::to_string(r.Status) + ")");
    return r;
}

void Append(const fs::path &to, const fs::path &from)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::app);
    out << in.rdbuf();
    if (!out)
        throw std::runtime_error("cannot append to " + to.string());
}

// The CSV of catalog counts without its station column.
std::string WithoutStation(const std::string &csv)
{
    std::string out;
    size_t pos = 0;
    bool header = true;
    while (pos < csv.size()) {
        size_t end = csv.find('\n', pos);
        if (end == std::string::npos)
            end = csv.size();
        const std::string line = csv.substr(pos, end - pos);
        pos = end + 1;
        if (header) {
            header = false;
            continue;
        }
        const size_t a = line.find(','), b = line.find(',', a + 1);
        out += line.substr(0, a) + line.substr(b) + '\n';
    }
    return out;
}

std::string WithoutHeader(const std::string &csv)
{
    const size_t n = csv.find('\n');
    return n == std::string::npos ? std::string() : csv.substr(n + 1);
}

struct TBackend {
    std::string Name;
    std::function<std::string()> NewCatalog;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        std::string cli = DefaultCli(argv[0]), big;
        int runs = 3;
        bool withBig = true, withPostgres = true;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::runtime_error(a + " needs a value");
                return argv[++i];
            };
            if (a == "--help") {
                std::fputs(kHelp, stdout);
                return 0;
            } else if (a == "--cli")
                cli = value();
            else if (a == "--runs")
                runs = std::max(1, std::atoi(value().c_str()));
            else if (a == "--big")
                big = value();
            else if (a == "--no-big")
                withBig = false;
            else if (a == "--no-postgres")
                withPostgres = false;
            else
                throw std::runtime_error("unknown option " + a + " (see --help)");
        }
        if (!fs::exists(cli))
            throw std::runtime_error("no varlune-cli at " + cli + " (give --cli PATH)");
        char tmpl[] = "/tmp/bench_catalog.XXXXXX";
        if (!mkdtemp(tmpl))
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        const fs::path dir = tmpl;
        fs::create_directories(dir / "Bench");
        const fs::path season = dir / "season.lg2", tail = dir / "tail.lg2", work = dir / "Bench" / "work.lg2";
        {
            TLogGenOptions o;
            o.Seed = 1;
            o.TargetEvents = 300000;
            o.TargetBytes = 128ll << 20;
            o.RecordEvents = false;
            GenerateLogFile(o, season.string());
            TLogGenOptions t;
            t.Seed = 7;
            t.TargetEvents = 400;
            t.MeanTrace = 150;
            t.SpanDays = 2;
            t.StartMonth = 6;
            t.RecordEvents = false;
            GenerateLogFile(t, tail.string());
        }
        if (withBig && big.empty()) {
            std::printf("generating the 3,000,000-event log (about 40 s)...\n");
            std::fflush(stdout);
            fs::create_directories(dir / "Big");
            big = (dir / "Big" / "huge.lg2").string();
            TLogGenOptions o;
            o.Seed = 1;
            o.TargetEvents = 3000000;
            o.TargetBytes = 1300ll << 20;
            o.RecordEvents = false;
            GenerateLogFile(o, big);
        }

        std::vector<TBackend> backends;
        int sqliteFiles = 0;
        backends.push_back({"SQLite", [&] {
                                const fs::path db = dir / ("catalog" + std::to_string(++sqliteFiles) + ".db");
                                return db.string();
                            }});
        PgServer pg;
        if (withPostgres) {
            const QString missing = PgServer::Missing();
            QString error;
            if (!missing.isEmpty())
                std::printf("PostgreSQL: not measured: %s\n", qPrintable(missing));
            else if (!pg.Start(error))
                throw std::runtime_error("the PostgreSQL server did not start: " + error.toStdString());
            else {
                setenv("PGPASSWORD", PgServer::Password().toUtf8().constData(), 1);
                backends.push_back({"PostgreSQL", [&] {
                                        QString e;
                                        const QString uri = pg.NewDatabase(e);
                                        if (uri.isEmpty())
                                            throw std::runtime_error("no database: " + e.toStdString());
                                        return uri.toStdString();
                                    }});
            }
        }

        std::printf("logs: %s (%.1f MiB, 300,000 events) + %s (%.1f KiB, 400 events)%s%s\n", season.c_str(),
                    double(fs::file_size(season)) / (1 << 20), tail.c_str(), double(fs::file_size(tail)) / 1024,
                    withBig ? "; " : "", withBig ? big.c_str() : "");
        for (TBackend &b : backends) {
            std::vector<double> first, again;
            std::string lastDb;
            for (int r = 0; r < runs; ++r) {
                fs::copy_file(season, work, fs::copy_options::overwrite_existing);
                const std::string db = b.NewCatalog();
                Must({"cat", work.string()}, "cat");
                first.push_back(Must({cli, "catalog", "add", db, work.string()}, "catalog add").Seconds);
                Append(work, tail);
                again.push_back(Must({cli, "catalog", "add", db, work.string()}, "catalog add again").Seconds);
                lastDb = db;
            }
            const double f = Median(first), a = Median(again);
            std::printf("%-10s catalog add 300k: median %.3f s; re-add after 400 appended: %.3f s; ratio %.3f "
                        "(goal <= 0.25)\n",
                        b.Name.c_str(), f, a, a / f);
            // By day (the goal) and by hour, each against counts on the log, runs interleaved.
            for (const char *by : {"day", "hour"}) {
                std::vector<double> catalogCounts, counts;
                bool same = true;
                for (int r = 0; r < runs; ++r) {
                    const TRun c = Must({cli, "catalog", "counts", lastDb, "--by", by}, "catalog counts", true);
                    const TRun l = Must({cli, "counts", work.string(), "--by", by}, "counts", true);
                    catalogCounts.push_back(c.Seconds);
                    counts.push_back(l.Seconds);
                    same = same && WithoutStation(c.Output) == WithoutHeader(l.Output);
                }
                const double cc = Median(catalogCounts), lc = Median(counts);
                std::printf("%-10s catalog counts --by %s: %.3f s; counts --by %s on the log: %.3f s; ratio %.3f "
                            "(goal <= 0.25); same counts: %s\n",
                            b.Name.c_str(), by, cc, by, lc, cc / lc, same ? "yes" : "NO");
            }
            if (withBig) {
                Must({"cat", big}, "cat");
                const TRun feat = Must({cli, "features", big}, "features");
                const TRun add = Must({cli, "catalog", "add", b.NewCatalog(), big}, "catalog add 3M");
                std::printf("%-10s catalog add 3M: %.2f s, peak RSS %ld MiB; features: %.2f s (peak RSS %ld MiB); "
                            "ratio %.2f (goal <= 1.5, RSS <= 64 MiB)\n",
                            b.Name.c_str(), add.Seconds, add.MaxRssKiB / 1024, feat.Seconds, feat.MaxRssKiB / 1024,
                            add.Seconds / feat.Seconds);
            }
            std::fflush(stdout);
        }
        fs::remove_all(dir);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_catalog: %s\n", e.what());
        return 1;
    }
}
