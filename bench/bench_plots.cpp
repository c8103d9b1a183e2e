// plot of every kind against features on one log, plot daily of a catalog of many
// stations, and sizes against a model worked out from features alone.
#include "ChildRun.h"
#include "LogGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char kHelp[] = "Usage: bench_plots [--cli PATH] [--log FILE] [--events N] [--stations N] [--station-events N]\n"
                     "                   [--runs N] [--model PATH]\n"
                     "Times features and plot of every kind on one log (3,000,000 events unless --log), plot daily\n"
                     "of a catalog of 20 stations of 300,000 events, and compares sizes with bench/sizes_model.py.\n";

double Time(const std::vector<std::string> &argv, long long runs)
{
    std::vector<double> s;
    for (long long k = 0; k < runs; ++k) {
        const TRun r = Spawn(argv, false);
        if (r.Status != 0)
            throw std::runtime_error(argv[1] + " failed");
        s.push_back(r.Seconds);
    }
    return Median(s);
}

std::string TempDir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/varlune-bench-plots-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return templ;
}
} // namespace

int main(int argc, char **argv)
{
    std::string cli = DefaultCli(argv[0]), log, model;
    long long events = 3000000, stations = 20, stationEvents = 300000, runs = 3;
    std::string dir;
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
            } else if (a == "--events") {
                events = std::atoll(value().c_str());
            } else if (a == "--stations") {
                stations = std::atoll(value().c_str());
            } else if (a == "--station-events") {
                stationEvents = std::atoll(value().c_str());
            } else if (a == "--runs") {
                runs = std::atoll(value().c_str());
            } else if (a == "--model") {
                model = value();
            } else {
                throw std::runtime_error("unknown option " + a);
            }
        }
        if (runs <= 0 || events <= 0 || stations <= 0 || stationEvents <= 0)
            throw std::runtime_error("the counts need positive numbers");
        if (model.empty())
            model = VARLUNE_BENCH_DIR "/sizes_model.py";
        dir = TempDir();
        if (log.empty()) {
            log = dir + "/big.lg2";
            TLogGenOptions o;
            o.Seed = 1;
            o.TargetEvents = events;
            o.TargetBytes = static_cast<std::int64_t>(double(events) / 3000000.0 * 1280 * 1024 * 1024);
            o.RecordEvents = false;
            GenerateLogFile(o, log);
        }
        std::printf("log %s: %.1f MiB, median of %lld runs\n", log.c_str(), double(fs::file_size(log)) / 1048576.0,
                    runs);
        const double features = Time({cli, "features", log}, runs);
        std::printf("  features                 %.3f s\n", features);
        double worst = 0;
        for (const char *kind : {"daily", "diel", "signal-date", "signal-hour", "signal-hist", "conductivity"}) {
            const double t = Time({cli, "plot", kind, log, dir + "/plot.png"}, runs);
            worst = std::max(worst, t / features);
            std::printf("  plot %-19s %.3f s, %.2f of features\n", kind, t, t / features);
        }
        std::printf("  worst plot / features %.2f (%s 1.5)\n", worst, worst <= 1.5 ? "within" : "OVER");

        // sizes against the model, byte for byte.
        const TRun feat = Spawn({cli, "features", log});
        const std::string featCsv = dir + "/features.csv";
        if (std::FILE *f = std::fopen(featCsv.c_str(), "wb")) {
            std::fwrite(feat.Output.data(), 1, feat.Output.size(), f);
            std::fclose(f);
        }
        for (const std::vector<std::string> &opts :
             std::vector<std::vector<std::string>>{{}, {"--bounds", "10,30,60", "--by", "season"}, {"--of", "peak"}}) {
            std::vector<std::string> sz{cli, "sizes", log};
            sz.insert(sz.end(), opts.begin(), opts.end());
            const TRun got = Spawn(sz);
            std::vector<std::string> m{"/bin/sh", "-c", "python3 '" + model + "' \"$@\" < '" + featCsv + "'", "sh"};
            m.insert(m.end(), opts.begin(), opts.end());
            const TRun want = Spawn(m);
            std::string what;
            for (const std::string &o : opts)
                what += " " + o;
            std::printf("  sizes%-28s %s the model (%lld rows)\n", what.c_str(),
                        want.Status == 0 && got.Output == want.Output ? "byte-identical with" : "DIFFERS from",
                        static_cast<long long>(std::count(got.Output.begin(), got.Output.end(), '\n')));
        }

        // A catalog of many stations.
        std::vector<std::string> add{cli, "catalog", "add", dir + "/season.db"};
        for (long long s = 0; s < stations; ++s) {
            const fs::path st = fs::path(dir) / ("S" + std::to_string(s + 1));
            fs::create_directories(st);
            TLogGenOptions o;
            o.Seed = std::uint64_t(100 + s);
            o.TargetEvents = stationEvents;
            o.MeanTrace = 20;
            o.RecordEvents = false;
            GenerateLogFile(o, (st / "season.lg2").string());
            add.push_back((st / "season.lg2").string());
        }
        const TRun added = Spawn(add, false);
        if (added.Status != 0)
            throw std::runtime_error("catalog add failed");
        std::printf("catalog of %lld stations x %lld events (added in %.1f s)\n", stations, stationEvents,
                    added.Seconds);
        const double daily = Time({cli, "plot", "daily", "--catalog", dir + "/season.db", dir + "/c.png"}, runs);
        std::printf("  plot daily --catalog     %.3f s (%s 1 s)\n", daily, daily < 1.0 ? "within" : "OVER");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_plots: %s\n", e.what());
        if (!dir.empty())
            fs::remove_all(dir);
        return 1;
    }
    fs::remove_all(dir);
    return 0;
}
