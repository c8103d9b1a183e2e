// The one streaming pass: `varlune-cli info`, `counts --by hour`, `counts --verified` and
// `features` on generated logs of 300,000 and 3,000,000 events, each against `grep -c '^S'`
// and `wc -l` on the same file in the same run, with the peak resident set of each; then
// `features` on logs of start records that no finish record ends, whose time must grow
// with the log, not with its square.

#include "ChildRun.h"
#include "LogGenerator.h"
#include "eventlog/RecordFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char *const kHelp = "Usage: bench_stream [OPTIONS]\n"
                          "\n"
                          "Generates event logs (page cache warmed first) and runs, in turns, varlune-cli info,\n"
                          "counts --by hour, counts --verified and features, grep -c '^S' and wc -l on each, all\n"
                          "writing into a pipe. Prints the median time and peak resident set of each, and the\n"
                          "median over the turns of each turn's ratio (a turn shares the machine's load of the\n"
                          "moment): info/grep (aim 1.0 at most), info/wc (2.2), features/wc (7.0), and the peak\n"
                          "resident sets (24 MiB for info and counts, 48 MiB for features).\n"
                          "\n"
                          "  --cli PATH          varlune-cli to measure (default: $VARLUNE_CLI, else the one in\n"
                          "                      the same build tree as this program)\n"
                          "  --events N[,N...]   sizes of the generated logs (default 300000,3000000; about\n"
                          "                      128 MiB per 300,000 events)\n"
                          "  --log FILE          measure this log instead of generating any\n"
                          "  --runs N            turns (default 5)\n";


void WarmCache(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        throw std::runtime_error("cannot read " + path);
    std::vector<char> buf(1 << 20);
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
    close(fd);
}


struct TCommand {
    const char *Name;
    std::vector<std::string> Argv;
    std::vector<double> Seconds;
    double MaxRssMiB = 0;
};

void Measure(const std::string &cli, const std::string &log, long long runs)
{
    // counts --verified reads the review beside the log: a header, so every record is
    // looked up and none is changed.
    const std::string review = log + ".review.csv";
    if (std::FILE *f = std::fopen(review.c_str(), "wb")) {
        std::fputs("record,line,verdict,note\r\n", f);
        std::fclose(f);
    }
    WarmCache(log);
    std::vector<TCommand> cmds = {
        {"varlune-cli info", {cli, "info", log}, {}},
        {"grep -c '^S'", {"grep", "-c", "^S", log}, {}},
        {"wc -l", {"wc", "-l", log}, {}},
        {"varlune-cli counts --by hour", {cli, "counts", log, "--by", "hour"}, {}},
        {"varlune-cli counts --verified", {cli, "counts", log, "--verified"}, {}},
        {"varlune-cli features", {cli, "features", log}, {}},
    };
    for (TCommand &c : cmds) // one unmeasured run: the programs' libraries into the cache too
        if (const TRun r = Spawn(c.Argv, false); r.Status != 0)
            throw std::runtime_error(std::string(c.Name) + " failed with status " + std::to_string(r.Status));
    std::vector<double> infoGrep, infoWc, featuresWc;
    for (long long r = 0; r < runs; ++r) {
        for (TCommand &c : cmds) {
            const TRun run = Spawn(c.Argv, false);
            c.Seconds.push_back(run.Seconds);
            c.MaxRssMiB = std::max(c.MaxRssMiB, double(run.MaxRssKiB) / 1024.0);
        }
        infoGrep.push_back(cmds[0].Seconds.back() / cmds[1].Seconds.back());
        infoWc.push_back(cmds[0].Seconds.back() / cmds[2].Seconds.back());
        featuresWc.push_back(cmds[5].Seconds.back() / cmds[2].Seconds.back());
    }
    std::remove(review.c_str());
    std::printf("file %s: %.1f MiB; %lld turns, median (best)\n", log.c_str(),
                double(fs::file_size(log)) / (1024.0 * 1024.0), runs);
    for (const TCommand &c : cmds)
        std::printf("  %-31s %.3f s (%.3f), peak RSS %.1f MiB\n", c.Name, Median(c.Seconds),
                    *std::min_element(c.Seconds.begin(), c.Seconds.end()), c.MaxRssMiB);
    auto verdict = [](bool ok) { return ok ? "within" : "OVER"; };
    const double ig = Median(infoGrep), iw = Median(infoWc), fw = Median(featuresWc);
    std::printf("  ratio info/grep %.2f (%s 1.0), info/wc -l %.2f (%s 2.2), features/wc -l %.2f (%s 7.0)\n", ig,
                verdict(ig <= 1.0), iw, verdict(iw <= 2.2), fw, verdict(fw <= 7.0));
    const double aggregates = std::max({cmds[0].MaxRssMiB, cmds[3].MaxRssMiB, cmds[4].MaxRssMiB});
    std::printf("  peak RSS info/counts %.1f MiB (%s 24), features %.1f MiB (%s 48)\n", aggregates,
                verdict(aggregates <= 24), cmds[5].MaxRssMiB, verdict(cmds[5].MaxRssMiB <= 48));
}
// A log of n start records of channel 1, each with a data line of 20 samples and none
// finished: every trace runs on to the end of the file.
void WriteUnfinished(const std::string &path, long long n)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::string out;
    for (long long i = 0; i < n; ++i) {
        char when[32], line[RecordFormat::StartRecordMax];
        const long long s = i % 86400;
        std::snprintf(when, sizeof when, "%02lld/05/25 %02lld:%02lld:%02lld", 1 + i / 86400 % 28, s / 3600, s / 60 % 60,
                      s % 60);
        out.append(line, RecordFormat::EncodeStart(line, when, 123, '1', 'U', 45));
        out += "\r\nD ";
        for (int k = 0; k < 20; ++k)
            RecordFormat::AppendPair(out, 1, int((i * 7 + k) % 200) - 100);
        out += "\r\n";
        if (out.size() > (1u << 20) || i + 1 == n) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fclose(f);
}

// features on 20,000 and 80,000 unfinished start records: four times the records should
// take about four times as long.
void MeasureUnfinished(const std::string &cli, long long runs)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlune-bench-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make a temporary folder");
    const fs::path dir = templ;
    double seconds[2] = {0, 0};
    const long long sizes[2] = {20000, 80000};
    try {
        for (int k = 0; k < 2; ++k) {
            const std::string path = (dir / ("unfinished" + std::to_string(sizes[k]) + ".lg2")).string();
            WriteUnfinished(path, sizes[k]);
            WarmCache(path);
            std::vector<double> t;
            double rss = 0;
            for (long long r = 0; r < runs; ++r) {
                const TRun run = Spawn({cli, "features", path}, false);
                if (run.Status != 0)
                    throw std::runtime_error("features failed with status " + std::to_string(run.Status));
                t.push_back(run.Seconds);
                rss = std::max(rss, double(run.MaxRssKiB) / 1024.0);
            }
            seconds[k] = Median(t);
            std::printf("%lld unfinished start records: varlune-cli features %.3f s (%.3f), peak RSS %.1f MiB\n",
                        sizes[k], seconds[k], *std::min_element(t.begin(), t.end()), rss);
        }
    } catch (...) {
        fs::remove_all(dir);
        throw;
    }
    fs::remove_all(dir);
    const double ratio = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    std::printf("  time ratio 80,000/20,000 unfinished: %.1f (%s 8; 4 is linear, 16 quadratic)\n", ratio,
                ratio <= 8 ? "within" : "OVER");
}
} // namespace

int main(int argc, char **argv)
{
    std::string cli = DefaultCli(argv[0]), log;
    std::vector<long long> sizes = {300000, 3000000};
    long long runs = 5;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    throw std::runtime_error(a + " needs a value");
                return argv[++i];
            };
            if (a == "--help" || a == "-h") {
                std::fputs(kHelp, stdout);
                return 0;
            } else if (a == "--cli") {
                cli = value();
            } else if (a == "--log") {
                log = value();
            } else if (a == "--runs") {
                runs = std::atoll(value().c_str());
            } else if (a == "--events") {
                sizes.clear();
                const std::string v = value();
                for (size_t at = 0; at < v.size();) {
                    const size_t comma = v.find(',', at);
                    sizes.push_back(std::atoll(v.substr(at, comma - at).c_str()));
                    at = comma == std::string::npos ? v.size() : comma + 1;
                }
            } else {
                throw std::runtime_error("unknown option " + a);
            }
        }
        if (runs <= 0 || sizes.empty() || *std::min_element(sizes.begin(), sizes.end()) <= 0)
            throw std::runtime_error("--runs and --events need positive numbers");
        if (access(cli.c_str(), X_OK) != 0)
            throw std::runtime_error("no varlune-cli at " + cli + " (give --cli PATH)");
        if (!log.empty()) {
            Measure(cli, log, runs);
            return 0;
        }
        MeasureUnfinished(cli, runs);
        for (const long long events : sizes) {
            const char *tmp = std::getenv("TMPDIR");
            std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlune-bench-XXXXXX";
            if (!mkdtemp(templ.data()))
                throw std::runtime_error("cannot make a temporary folder");
            const fs::path dir = templ;
            const std::string path = (dir / "bench.lg2").string();
            TLogGenOptions o;
            o.Seed = 1;
            o.TargetEvents = events;
            o.TargetBytes = static_cast<std::int64_t>(double(events) / 300000.0 * 128 * 1024 * 1024);
            o.RecordEvents = false;
            const auto t0 = std::chrono::steady_clock::now();
            const TLogGenSummary s = GenerateLogFile(o, path);
            const double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::printf("generated %lld events in %.1f s\n", static_cast<long long>(s.Events), gen);
            std::fflush(stdout);
            try {
                Measure(cli, path, runs);
            } catch (...) {
                fs::remove_all(dir);
                throw;
            }
            fs::remove_all(dir);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_stream: %s\n", e.what());
        return 1;
    }
    return 0;
}
