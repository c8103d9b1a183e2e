// Trace benchmark: on a generated log, the time to extract the longest trace
// (TDataFile::FillSeries over its whole continuation chain, into a data series) and to
// count its segments (CountSamples), against a plain read of the same bytes in the
// same run.

#include "LogGenerator.h"
#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "eventlog/TraceReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char *const kHelp = "Usage: bench_trace [OPTIONS]\n"
                          "\n"
                          "Generates an event log, loads it, and times reading its longest trace (the whole\n"
                          "continuation chain) with FillSeries and counting its segments with CountSamples,\n"
                          "against reading the same byte range with read() and counting its lines.\n"
                          "\n"
                          "  --size-mb N     size of the generated log (default 64)\n"
                          "  --max-trace N   longest segment of the generated log, in samples (default 20000)\n"
                          "  --seed N        seed of the generated log (default 1)\n"
                          "  --runs N        measured runs of each (default 7)\n"
                          "  --keep          keep the temporary folder with the generated log\n"
                          "  --cli PATH      accepted and ignored (scripts/bench passes it to every benchmark)\n";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

struct TStats {
    double Median = 0, Best = 0;
};

TStats Stats(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    TStats s;
    s.Best = t.front();
    s.Median = t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
    return s;
}

// The baseline: the bytes of [from, to) read with read() into a 256 KiB buffer, lines counted.
long long ReadRange(const std::string &path, long long from, long long to)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || lseek(fd, from, SEEK_SET) != from)
        throw std::runtime_error("cannot read " + path);
    std::vector<char> buf(256 * 1024);
    long long left = to - from, lines = 0;
    while (left > 0) {
        const ssize_t n = read(fd, buf.data(), size_t(std::min<long long>(left, (long long)buf.size())));
        if (n <= 0)
            break;
        for (const char *p = buf.data(), *end = buf.data() + n;
             (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
            ++lines;
        left -= n;
    }
    close(fd);
    return lines;
}

int Fail(const std::string &what)
{
    std::fprintf(stderr, "bench_trace: %s\n", what.c_str());
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    long long sizeMb = 64, seed = 1;
    int maxTrace = 20000, runs = 7;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> long long {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return std::atoll(argv[++i]);
        };
        try {
            if (a == "--help" || a == "-h") {
                std::fputs(kHelp, stdout);
                return 0;
            } else if (a == "--size-mb")
                sizeMb = value();
            else if (a == "--max-trace")
                maxTrace = int(value());
            else if (a == "--seed")
                seed = value();
            else if (a == "--runs")
                runs = std::max(1, int(value()));
            else if (a == "--keep")
                keep = true;
            else if (a == "--cli")
                value();
            else
                return Fail("unknown option " + a + " (see --help)");
        } catch (const std::exception &e) {
            return Fail(e.what());
        }
    }

    std::string dir = (fs::temp_directory_path() / "bench_trace-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return Fail("cannot make a temporary folder");
    const std::string path = dir + "/trace.lg2";
    int status = 0;
    try {
        TLogGenOptions opt;
        opt.Seed = std::uint64_t(seed);
        opt.TargetBytes = sizeMb * 1024 * 1024;
        opt.MaxTrace = maxTrace;
        const TLogGenSummary sum = GenerateLogFile(opt, path);
        const auto &gen = sum.EventList;

        // The longest trace: the chain head whose segments hold the most samples.
        std::vector<char> continues(gen.size(), 0);
        for (const TLogGenEvent &e : gen)
            if (e.Next >= 0)
                continues[size_t(e.Next)] = 1;
        long long bestHead = -1, bestSamples = -1, bestSegments = 0;
        for (size_t h = 0; h < gen.size(); ++h) {
            if (continues[h])
                continue;
            long long n = 0, segs = 0;
            for (long long i = (long long)h; i >= 0; i = gen[size_t(i)].Next, ++segs)
                n += gen[size_t(i)].Samples;
            if (n > bestSamples)
                bestHead = (long long)h, bestSamples = n, bestSegments = segs;
        }
        if (bestHead < 0)
            throw std::runtime_error("the generated log has no events");

        TEventList list;
        const auto l0 = Clock::now();
        list.LoadFromFile(QString::fromStdString(path));
        const double loadSeconds = Seconds(l0, Clock::now());
        if (list.Count() != (long long)gen.size())
            throw std::runtime_error("the event list does not hold the generated events");
        TDataFile *file = list.DataFile();
        TEvent *head = list.Event(int(bestHead));

        TDataSeries series;
        long long got = 0, valueSum = 0, endPos = 0;
        std::vector<double> fillT, countT, readT;
        for (int r = 0; r <= runs; ++r) { // run 0 warms up and is not measured
            got = valueSum = 0;
            series.SetStartTimes(head->StartTime(), head->StartTime());
            auto t0 = Clock::now();
            TTraceReader(list).FillSeries(head->Channel(), head, [&](int v) {
                series.SetNewDataPoint(v);
                ++got;
                valueSum += v;
            });
            auto t1 = Clock::now();
            endPos = file->FilePos();
            long long counted = 0;
            for (int i = int(bestHead); i >= 0; i = list.NextEventOnChannel(i))
                counted += TTraceReader(list).CountSamples(head->Channel(), list.Event(i)->FilePos());
            auto t2 = Clock::now();
            const long long lines = ReadRange(path, head->FilePos(), endPos);
            auto t3 = Clock::now();
            if (counted != got || lines <= 0)
                throw std::runtime_error("CountSamples disagrees with FillSeries");
            if (r > 0) {
                fillT.push_back(Seconds(t0, t1));
                countT.push_back(Seconds(t1, t2));
                readT.push_back(Seconds(t2, t3));
            }
        }

        // What was read must be what the generator wrote.
        long long wantSum = 0;
        for (long long i = bestHead; i >= 0; i = gen[size_t(i)].Next) {
            wantSum += gen[size_t(i)].ValueSum;
            if (list.Event(int(i))->SampleCount() != gen[size_t(i)].Samples)
                throw std::runtime_error("a segment's SampleCount differs from the generated one");
        }
        if (got != bestSamples || valueSum != wantSum)
            throw std::runtime_error("the trace read differs from the generated one");

        const TStats fill = Stats(fillT), count = Stats(countT), base = Stats(readT);
        const double spanMib = double(endPos - head->FilePos()) / (1024.0 * 1024.0);
        std::printf("log: %.1f MiB, %lld events, loaded in %.3f s\n", double(sum.Bytes) / (1024.0 * 1024.0),
                    (long long)gen.size(), loadSeconds);
        std::printf("longest trace: record %lld, channel %d, %lld segments, %lld samples (series keeps %d), "
                    "%.2f MiB of file from its start record to its end\n",
                    bestHead + 1, head->Channel(), bestSegments, bestSamples, series.NumPoints(), spanMib);
        std::printf("%d runs each, median (best):\n", runs);
        std::printf("  FillSeries      %8.3f ms (%8.3f)  %7.1f MiB/s  %6.1f Msamples/s  %5.2f x read()\n",
                    fill.Median * 1e3, fill.Best * 1e3, spanMib / fill.Median, double(got) / fill.Median / 1e6,
                    fill.Median / base.Median);
        std::printf("  CountSamples    %8.3f ms (%8.3f)  %7.1f MiB/s  %6.1f Msamples/s  %5.2f x read()\n",
                    count.Median * 1e3, count.Best * 1e3, spanMib / count.Median, double(got) / count.Median / 1e6,
                    count.Median / base.Median);
        std::printf("  read() baseline %8.3f ms (%8.3f)  %7.1f MiB/s\n", base.Median * 1e3, base.Best * 1e3,
                    spanMib / base.Median);
    } catch (const Exception &e) {
        status = Fail(e.Message().toStdString());
    } catch (const std::exception &e) {
        status = Fail(e.what());
    }
    if (keep)
        std::printf("kept %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return status;
}
