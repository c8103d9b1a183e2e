// Season verbs benchmark: `varlune-cli counts` and `varlune-cli features` on a generated
// log of about 128 MiB and 300,000 events, against `varlune-cli info` on the same file in
// the same run, runs of the three commands interleaved.

#include "ChildRun.h"
#include "LogGenerator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char *const kHelp = "Usage: bench_review [OPTIONS]\n"
                          "\n"
                          "Times `varlune-cli counts FILE`, `counts FILE --by hour` and `features FILE` against\n"
                          "`varlune-cli info FILE` on a generated event log (page cache warmed first; median and\n"
                          "best of the runs; peak memory from wait4; output read from a pipe and thrown away).\n"
                          "\n"
                          "  --cli PATH     varlune-cli to measure (default: $VARLUNE_CLI, else the one in the\n"
                          "                 same build tree as this program)\n"
                          "  --log FILE     measure this log instead of generating one\n"
                          "  --runs N       runs of each command (default 5)\n";

} // namespace

int main(int argc, char **argv)
{
    try {
        std::string cli = DefaultCli(argv[0]), log;
        int runs = 5;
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
            else if (a == "--log")
                log = value();
            else if (a == "--runs")
                runs = std::max(1, std::atoi(value().c_str()));
            else
                throw std::runtime_error("unknown option " + a + " (see --help)");
        }
        if (!fs::exists(cli))
            throw std::runtime_error("no varlune-cli at " + cli + " (give --cli PATH)");
        fs::path dir;
        if (log.empty()) {
            char tmpl[] = "/tmp/bench_review.XXXXXX";
            if (!mkdtemp(tmpl))
                throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
            dir = tmpl;
            log = (dir / "big.lg2").string();
            TLogGenOptions o;
            o.Seed = 1;
            o.TargetEvents = 300000;
            o.TargetBytes = 128ll << 20;
            o.RecordEvents = false;
            GenerateLogFile(o, log);
        }
        struct TCase {
            const char *Name;
            std::vector<std::string> Args;
            std::vector<double> Times;
            long Rss = 0;
            long long Bytes = 0;
        };
        std::vector<TCase> cases = {{"info", {cli, "info", log}, {}},
                                    {"counts", {cli, "counts", log}, {}},
                                    {"counts --by hour", {cli, "counts", log, "--by", "hour"}, {}},
                                    {"features", {cli, "features", log}, {}}};
        for (TCase &c : cases) // warms the page cache; not measured
            if (Spawn(c.Args, false).Status != 0)
                throw std::runtime_error(std::string(c.Name) + " failed");
        for (int r = 0; r < runs; ++r)
            for (TCase &c : cases) {
                const TRun run = Spawn(c.Args, false);
                if (run.Status != 0)
                    throw std::runtime_error(std::string(c.Name) + " failed");
                c.Times.push_back(run.Seconds);
                c.Rss = std::max(c.Rss, run.MaxRssKiB);
                c.Bytes = run.Bytes;
            }
        std::printf("log: %s (%.1f MiB), %d runs each\n", log.c_str(), double(fs::file_size(log)) / (1 << 20), runs);
        const double base = Median(cases[0].Times);
        for (const TCase &c : cases)
            std::printf("%-18s median %.3f s  best %.3f s  peak RSS %ld MiB  output %lld bytes  ratio to info %.2f\n",
                        c.Name, Median(c.Times), *std::min_element(c.Times.begin(), c.Times.end()), c.Rss / 1024,
                        c.Bytes, Median(c.Times) / base);
        std::printf("aim: counts within 1.5 times info, features within 3 times\n");
        if (!dir.empty())
            fs::remove_all(dir);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_review: %s\n", e.what());
        return 1;
    }
}
