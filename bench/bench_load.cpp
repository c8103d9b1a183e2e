// Load benchmark: `varlune-cli info` on a generated log of about 128 MiB and 300,000
// events, against `grep -c '^S'` on the same file in the same run; and `varlune-cli
// events` (a line per event) against `awk '/^S/'` (the start records themselves).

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
const char *const kHelp = "Usage: bench_load [OPTIONS]\n"
                          "\n"
                          "Times `varlune-cli info` on a generated event log against `grep -c '^S'` on the same\n"
                          "file, and `varlune-cli events` against `awk '/^S/'` (both writing into a pipe)\n"
                          "(page cache warmed first; median and best of the runs; peak memory from wait4).\n"
                          "\n"
                          "  --cli PATH     varlune-cli to measure (default: $VARLUNE_CLI, else the one in the\n"
                          "                 same build tree as this program)\n"
                          "  --log FILE     measure this log instead of generating one\n"
                          "  --size-mb N    size of the generated log (default 128)\n"
                          "  --events N     events of the generated log (default 300000)\n"
                          "  --seed N       seed of the generated log (default 1)\n"
                          "  --runs N       runs of each command (default 5)\n"
                          "  --bad N        start records of the log of unreadable ones (default 1000000)\n"
                          "  --keep         keep the temporary folder with the generated log\n";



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

long long Field(const std::string &text, const std::string &name)
{
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return -1;
    return std::atoll(text.c_str() + at + name.size());
}


long long Number(const std::string &opt, const char *text)
{
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || v <= 0)
        throw std::runtime_error(opt + " needs a positive whole number");
    return v;
}

struct TStats {
    double Median = 0, Best = 0;
    double MaxRssMiB = 0;
};

TStats Stats(const std::vector<TRun> &runs)
{
    std::vector<double> t;
    TStats s;
    for (const TRun &r : runs) {
        t.push_back(r.Seconds);
        s.MaxRssMiB = std::max(s.MaxRssMiB, double(r.MaxRssKiB) / 1024.0);
    }
    s.Median = Median(t);
    s.Best = *std::min_element(t.begin(), t.end());
    return s;
}
// A log of nothing but unreadable start records (an impossible date): each is a message
// on standard error (here /dev/null) and a skipped line. info against grep -c '^S' on
// the same file; the aim is 3 x grep at most and a peak resident set of 64 MiB at most.
void BadStartRecords(const std::string &cli, const fs::path &dir, long long count, long long runs)
{
    const std::string path = (dir / ("bad-starts-" + std::to_string(getpid()) + ".lg2")).string();
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            throw std::runtime_error("cannot create " + path);
        for (long long i = 0; i < count; ++i)
            std::fprintf(f, "S 31/02/03 %02lld:%02lld:%02lld 000 %lld U 000\r\n", i / 3600 % 24, i / 60 % 60, i % 60,
                         1 + i % 4);
        if (std::fclose(f) != 0)
            throw std::runtime_error("cannot write " + path);
    }
    WarmCache(path);
    const std::vector<std::string> infoCmd = {cli, "info", path};
    const std::vector<std::string> grepCmd = {"grep", "-c", "^S", path};
    Spawn(infoCmd);
    Spawn(grepCmd);
    std::vector<TRun> info, grep;
    for (long long r = 0; r < runs; ++r) {
        info.push_back(Spawn(infoCmd));
        grep.push_back(Spawn(grepCmd));
    }
    fs::remove(path);
    if (info.back().Status != 0 || Field(info.back().Output, "Total: ") != 0)
        throw std::runtime_error("varlune-cli info on the unreadable start records did not count 0 events");
    const TStats i = Stats(info), g = Stats(grep);
    const double ratio = i.Median / g.Median;
    std::printf("%lld unreadable start records: varlune-cli info %.3f s (%.3f), peak RSS %.1f MiB; grep -c '^S' %.3f s "
                "(%.3f)\n",
                count, i.Median, i.Best, i.MaxRssMiB, g.Median, g.Best);
    std::printf("time ratio info/grep on unreadable start records: %.2f (best %.2f); %s\n", ratio, i.Best / g.Best,
                ratio <= 3 && i.MaxRssMiB <= 64 ? "within 3 x grep and 64 MiB" : "OVER 3 x grep or 64 MiB");
}
} // namespace

int main(int argc, char **argv)
{
    std::string cli = DefaultCli(argv[0]), log;
    double sizeMb = 128;
    long long events = 300000, seed = 1, runs = 5, badRecords = 1000000;
    bool keep = false;
    fs::path dir;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> const char * {
                if (i + 1 >= argc)
                    throw std::runtime_error(a + " needs a value");
                return argv[++i];
            };
            if (a == "--help" || a == "-h") {
                std::fputs(kHelp, stdout);
                return 0;
            } else if (a == "--cli")
                cli = value();
            else if (a == "--log")
                log = value();
            else if (a == "--size-mb")
                sizeMb = double(Number(a, value()));
            else if (a == "--events")
                events = Number(a, value());
            else if (a == "--seed")
                seed = Number(a, value());
            else if (a == "--runs")
                runs = Number(a, value());
            else if (a == "--bad")
                badRecords = Number(a, value());
            else if (a == "--keep")
                keep = true;
            else
                throw std::runtime_error("unknown option " + a);
        }
        if (access(cli.c_str(), X_OK) != 0)
            throw std::runtime_error("no varlune-cli at " + cli + " (give --cli PATH)");

        long long expectEvents = -1, expectStarts = -1;
        if (log.empty()) {
            const char *tmp = std::getenv("TMPDIR");
            std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlune-bench-XXXXXX";
            if (!mkdtemp(templ.data()))
                throw std::runtime_error("cannot make a temporary folder");
            dir = templ;
            log = (dir / "bench.lg2").string();
            TLogGenOptions o;
            o.Seed = std::uint64_t(seed);
            o.TargetEvents = events;
            o.TargetBytes = static_cast<std::int64_t>(sizeMb * 1024 * 1024);
            o.RecordEvents = false;
            const auto t0 = std::chrono::steady_clock::now();
            const TLogGenSummary s = GenerateLogFile(o, log);
            const double gen = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            expectEvents = expectStarts = s.Events;
            std::printf("generated %s: %lld events, %lld chains, %lld data lines, %.1f days, in %.2f s\n", log.c_str(),
                        static_cast<long long>(s.Events), static_cast<long long>(s.Chains),
                        static_cast<long long>(s.DataLines), s.SpanDays, gen);
        }
        const double bytes = double(fs::file_size(log));
        const double mib = bytes / (1024.0 * 1024.0);

        WarmCache(log);
        const std::vector<std::string> infoCmd = {cli, "info", log};
        const std::vector<std::string> grepCmd = {"grep", "-c", "^S", log};
        Spawn(infoCmd); // first run of each program: its libraries into the cache too
        Spawn(grepCmd);
        // The same program on an empty log: start-up time and the memory of an empty list.
        const std::string empty =
            (dir.empty() ? fs::temp_directory_path() : dir).string() + "/empty-" + std::to_string(getpid()) + ".lg2";
        if (std::FILE *f = std::fopen(empty.c_str(), "wb"))
            std::fclose(f);
        else
            throw std::runtime_error("cannot create " + empty);
        std::vector<TRun> base, withGui;
        for (long long r = 0; r < runs; ++r)
            base.push_back(Spawn({cli, "info", empty}));
        // The same with the drawing module (and so Qt's windowing libraries) loaded at
        // start, as if its verbs were linked into the program: what the module saves.
        const std::string module = (fs::path(cli).parent_path() / "varlune-cli-graphics.so").string();
        if (fs::exists(module)) {
            setenv("LD_PRELOAD", module.c_str(), 1);
            for (long long r = 0; r < runs; ++r)
                withGui.push_back(Spawn({cli, "info", empty}));
            unsetenv("LD_PRELOAD");
        }
        fs::remove(empty);
        std::vector<TRun> info, grep, events, awk;
        for (long long r = 0; r < runs; ++r) {
            info.push_back(Spawn(infoCmd));
            grep.push_back(Spawn(grepCmd));
        }
        const TRun &last = info.back();
        if (last.Status != 0)
            throw std::runtime_error("varlune-cli info failed with status " + std::to_string(last.Status));
        const long long total = Field(last.Output, "Total: ");
        const long long starts = std::atoll(grep.back().Output.c_str());
        if (expectEvents >= 0 && total != expectEvents)
            throw std::runtime_error("varlune-cli info counted " + std::to_string(total)
                                     + " events, the generator wrote " + std::to_string(expectEvents));
        if (expectStarts >= 0 && starts != expectStarts)
            throw std::runtime_error("grep counted " + std::to_string(starts) + " start records");
        const std::vector<std::string> eventsCmd = {cli, "events", log};
        const std::vector<std::string> awkCmd = {"awk", "/^S/", log};
        Spawn(awkCmd, false);
        for (long long r = 0; r < runs; ++r) {
            events.push_back(Spawn(eventsCmd, false));
            awk.push_back(Spawn(awkCmd, false));
        }
        if (events.back().Status != 0)
            throw std::runtime_error("varlune-cli events failed with status " + std::to_string(events.back().Status));
        const long long eventLines = events.back().Lines;
        if (eventLines != total)
            throw std::runtime_error("varlune-cli events wrote " + std::to_string(eventLines) + " lines for "
                                     + std::to_string(total) + " events");


        const TStats i = Stats(info), g = Stats(grep), b = Stats(base);
        const double above = std::max(0.0, i.MaxRssMiB - 32.0) * 1024 * 1024 / double(std::max(1LL, total));
        const double ratio = i.Median / g.Median;
        std::printf("file: %.1f MiB, %lld events; %lld runs each, median (best)\n", mib, total, runs);
        std::printf("varlune-cli info: %.3f s (%.3f), %.0f MiB/s, %.2f M events/s, peak RSS %.1f MiB, "
                    "%.1f bytes/event above 32 MiB\n",
                    i.Median, i.Best, mib / i.Median, double(total) / i.Median / 1e6, i.MaxRssMiB, above);
        std::printf("grep -c '^S':     %.3f s (%.3f), %.0f MiB/s, peak RSS %.1f MiB\n", g.Median, g.Best,
                    mib / g.Median, g.MaxRssMiB);
        std::printf("varlune-cli info on an empty log: %.3f s (%.3f), peak RSS %.1f MiB; above it %.1f bytes/event\n",
                    b.Median, b.Best, b.MaxRssMiB,
                    std::max(0.0, i.MaxRssMiB - b.MaxRssMiB) * 1024 * 1024 / double(std::max(1LL, total)));
        if (!withGui.empty()) {
            const TStats w = Stats(withGui);
            std::printf("the same with the drawing module loaded at start: %.3f s (%.3f), peak RSS %.1f MiB\n",
                        w.Median, w.Best, w.MaxRssMiB);
        }
        std::printf("time ratio info/grep: %.2f (best %.2f)\n", ratio, i.Best / g.Best);
        const TStats ev = Stats(events), aw = Stats(awk);
        const double eventsRatio = ev.Median / aw.Median;
        std::printf("varlune-cli events: %.3f s (%.3f), %.1f MiB written, peak RSS %.1f MiB\n", ev.Median, ev.Best,
                    double(events.back().Bytes) / (1024.0 * 1024.0), ev.MaxRssMiB);
        std::printf("awk '/^S/':         %.3f s (%.3f), %.1f MiB written, peak RSS %.1f MiB\n", aw.Median, aw.Best,
                    double(awk.back().Bytes) / (1024.0 * 1024.0), aw.MaxRssMiB);
        std::printf("time ratio events/awk: %.2f (best %.2f)\n", eventsRatio, ev.Best / aw.Best);
        if (eventsRatio > 1.5)
            std::printf("note: varlune-cli events is slower than 1.5 x awk\n");
        if (ratio > 1.5)
            std::printf("note: varlune-cli info is slower than 1.5 x grep\n");
        if (above > 100)
            std::printf("note: varlune-cli info uses more than 100 bytes per event above 32 MiB\n");
        BadStartRecords(cli, dir.empty() ? fs::temp_directory_path() : dir, badRecords, runs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_load: %s\n", e.what());
        if (!dir.empty() && !keep)
            fs::remove_all(dir);
        return 1;
    }
    if (!dir.empty()) {
        if (keep)
            std::printf("kept %s\n", dir.c_str());
        else
            fs::remove_all(dir);
    }
    return 0;
}
