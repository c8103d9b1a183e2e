// Suggested verdicts benchmark, all on logs of the project's own labelled generator:
// agreement of `varlune-cli suggest` with the truth on the records without a verdict, for a
// season of 6,000 events with 400 random verdicts and another with 150 (given one by one
// with `varlune-cli verdict`); `suggest` against `features` on the 300,000-event benchmark
// log with 400 verdicts (time ratio and peak memory); `train` on 20,000 verdicts.

#include "ChildRun.h"
#include "LogGenerator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char *const kHelp = "Usage: bench_suggest [OPTIONS]\n"
                          "\n"
                          "Measures suggested verdicts on generated labelled logs (see the file's comment).\n"
                          "  --cli PATH   varlune-cli to measure (default: $VARLUNE_CLI, else the build tree's)\n"
                          "  --runs N     runs of suggest and features on the large log (default 3)\n"
                          "  --quick      leave out the large log and the 20,000 verdicts\n";


std::vector<std::vector<std::string>> Csv(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string cell;
        std::istringstream l(line);
        while (std::getline(l, cell, ','))
            f.push_back(cell);
        if (!line.empty() && line.back() == ',')
            f.emplace_back();
        rows.push_back(f);
    }
    return rows;
}

// A labelled log and which records get a verdict (count of them, drawn with seed).
struct TSeason {
    std::string Log;
    TLogGenSummary Summary;
    std::vector<size_t> Picked;
};

TSeason Season(const fs::path &dir, const std::string &name, std::uint64_t seed, int events, int verdicts)
{
    TSeason s;
    s.Log = (dir / name).string();
    TLogGenOptions o;
    o.Seed = seed;
    o.TargetEvents = events;
    o.Labelled = true;
    s.Summary = GenerateLogFile(o, s.Log);
    std::vector<size_t> all(s.Summary.EventList.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    std::mt19937_64 random(seed * 7919);
    std::shuffle(all.begin(), all.end(), random);
    s.Picked.assign(all.begin(), all.begin() + std::min<size_t>(size_t(verdicts), all.size()));
    std::sort(s.Picked.begin(), s.Picked.end());
    return s;
}

// The review file written at once (for logs where giving each verdict by itself would take
// the benchmark's time): the truth, or the counter's call of an unlabelled log.
void WriteReview(const TSeason &s, bool counterCalls = false)
{
    std::ofstream out(s.Log + ".review.csv", std::ios::binary);
    out << "record,line,verdict,note,species,reviewer,time\r\n";
    for (size_t i : s.Picked) {
        const TLogGenEvent &e = s.Summary.EventList[i];
        const char *v = counterCalls ? (e.Kind != 0 ? "not-fish" : e.Direction == 'U' ? "up" : "down")
                                     : TruthVerdict(e.Shape);
        out << i + 1 << ',' << e.LineNo << ',' << v << ",,,bench,2027-01-01T00:00:00+00:00\r\n";
    }
    if (!out)
        throw std::runtime_error("cannot write " + s.Log + ".review.csv");
}

void Agreement(const std::string &cli, const fs::path &dir, const char *name, std::uint64_t seed, int verdicts,
               double goal)
{
    TSeason s = Season(dir, name, seed, 6000, verdicts);
    for (size_t i : s.Picked) {
        const TRun r = Spawn({cli, "verdict", s.Log, std::to_string(i + 1), TruthVerdict(s.Summary.EventList[i].Shape)},
                             false);
        if (r.Status != 0)
            throw std::runtime_error("verdict failed");
    }
    const TRun r = Spawn({cli, "suggest", s.Log});
    if (r.Status != 0)
        throw std::runtime_error("suggest failed");
    const auto rows = Csv(r.Output);
    int others = 0, agreed = 0, counter = 0;
    for (size_t k = 1; k < rows.size(); ++k) {
        const auto &row = rows[k];
        if (row.size() < 6 || !row[5].empty())
            continue;
        const char *truth = TruthVerdict(s.Summary.EventList[size_t(std::stol(row[0]) - 1)].Shape);
        ++others;
        agreed += row[2] == truth;
        counter += row[4] == truth;
    }
    std::printf("%-28s %d verdicts: suggest agrees with the truth on %.2f %% of the other %d records "
                "(goal >= %.0f %%); the counter on %.2f %%; suggest took %.2f s\n",
                name, verdicts, 100.0 * agreed / others, others, goal, 100.0 * counter / others, r.Seconds);
}
} // namespace

int main(int argc, char **argv)
{
    try {
        std::string cli = DefaultCli(argv[0]);
        int runs = 3;
        bool quick = false;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--help") {
                std::fputs(kHelp, stdout);
                return 0;
            } else if (a == "--cli" && i + 1 < argc)
                cli = argv[++i];
            else if (a == "--runs" && i + 1 < argc)
                runs = std::max(1, std::atoi(argv[++i]));
            else if (a == "--quick")
                quick = true;
            else
                throw std::runtime_error("unknown option " + a + " (see --help)");
        }
        if (!fs::exists(cli))
            throw std::runtime_error("no varlune-cli at " + cli + " (give --cli PATH)");
        char tmpl[] = "/tmp/bench_suggest.XXXXXX";
        if (!mkdtemp(tmpl))
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        const fs::path dir = tmpl;
        setenv("VARLUNE_REVIEWER", "bench", 1);

        Agreement(cli, dir, "season A (seed 2027)", 2027, 400, 99);
        Agreement(cli, dir, "season B (seed 2028)", 2028, 150, 97);
        if (!quick) {
            // The 300,000-event benchmark log of bench_review, 400 verdicts of its counter's calls.
            TSeason big;
            big.Log = (dir / "big.lg2").string();
            TLogGenOptions o;
            o.Seed = 1;
            o.TargetEvents = 300000;
            o.TargetBytes = 128ll << 20;
            big.Summary = GenerateLogFile(o, big.Log);
            std::mt19937_64 random(5);
            std::vector<size_t> all(big.Summary.EventList.size());
            for (size_t i = 0; i < all.size(); ++i)
                all[i] = i;
            std::shuffle(all.begin(), all.end(), random);
            big.Picked.assign(all.begin(), all.begin() + 400);
            std::sort(big.Picked.begin(), big.Picked.end());
            WriteReview(big, true);
            std::vector<double> suggest, features;
            long rss = 0, featuresRss = 0;
            Spawn({cli, "features", big.Log}, false); // warms the page cache
            for (int r = 0; r < runs; ++r) {
                const TRun s = Spawn({cli, "suggest", big.Log}, false);
                const TRun f = Spawn({cli, "features", big.Log}, false);
                if (s.Status != 0 || f.Status != 0)
                    throw std::runtime_error("suggest or features failed on the large log");
                suggest.push_back(s.Seconds);
                features.push_back(f.Seconds);
                rss = std::max(rss, s.MaxRssKiB);
                featuresRss = std::max(featuresRss, f.MaxRssKiB);
            }
            std::printf("300,000 events, 400 verdicts: suggest median %.3f s, features %.3f s, ratio %.2f "
                        "(goal <= 2.0); peak RSS suggest %.1f MiB (goal <= 64), features %.1f MiB\n",
                        Median(suggest), Median(features), Median(suggest) / Median(features), rss / 1024.0,
                        featuresRss / 1024.0);

            TSeason many = Season(dir, "many.lg2", 2029, 25000, 20000);
            WriteReview(many);
            const TRun t = Spawn({cli, "train", (dir / "many.json").string(), many.Log}, false);
            if (t.Status != 0)
                throw std::runtime_error("train failed");
            std::printf("train on 20,000 verdicts (a log of 25,000 events): %.2f s (goal <= 5), peak RSS %.1f MiB\n",
                        t.Seconds, t.MaxRssKiB / 1024.0);
        }
        fs::remove_all(dir);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_suggest: %s\n", e.what());
        return 1;
    }
}
