#include "LogGenerator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {
const char *const kHelp =
    "Usage: varlune-genlog [OPTIONS]\n"
    "\n"
    "Writes a synthetic fish counter event log: four channels with overlapping events,\n"
    "continuation chains, dummies, plain events, fish up and down, data lines of every\n"
    "length up to 255 characters. The same options always give the same file.\n"
    "\n"
    "Options:\n"
    "  --events N      stop after N start records\n"
    "  --size-mb N     stop at about N MiB (N may have a fraction); with --events too, the\n"
    "                  trace lengths are chosen so that both come out about right\n"
    "  --seed N        random seed (default 1)\n"
    "  --max-trace N   longest trace segment in samples (default 5000)\n"
    "  --mean-trace N  mean trace segment in samples (default: from the targets, or 150)\n"
    "  --span-days N   about how many days the log covers (default 120)\n"
    "  --out FILE      write the log to FILE (default: standard output)\n"
    "  --summary       print what was written to standard error\n"
    "\n"
    "The sample log samples/sample.lg2 is made with:\n"
    "  varlune-genlog --events 300 --seed 2026 --max-trace 1500 --span-days 60 --out samples/sample.lg2\n";

long long Number(const char *opt, const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || end == text || *end || v < 0)
        throw std::runtime_error(std::string(opt) + " needs a whole number, not '" + text + "'");
    return v;
}
} // namespace

int main(int argc, char **argv)
{
    TLogGenOptions o;
    std::string out;
    bool summary = false;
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
            } else if (a == "--events")
                o.TargetEvents = Number("--events", value());
            else if (a == "--size-mb") {
                const char *v = value();
                char *end = nullptr;
                const double mb = std::strtod(v, &end);
                if (end == v || *end || !(mb > 0))
                    throw std::runtime_error(std::string("--size-mb needs a positive number, not '") + v + "'");
                o.TargetBytes = static_cast<long long>(mb * 1024 * 1024);
            } else if (a == "--seed")
                o.Seed = static_cast<unsigned long long>(Number("--seed", value()));
            else if (a == "--max-trace")
                o.MaxTrace = int(Number("--max-trace", value()));
            else if (a == "--mean-trace")
                o.MeanTrace = int(Number("--mean-trace", value()));
            else if (a == "--span-days")
                o.SpanDays = double(Number("--span-days", value()));
            else if (a == "--out")
                out = value();
            else if (a == "--summary")
                summary = true;
            else
                throw std::runtime_error("unknown option " + a);
        }
        if (o.TargetEvents <= 0 && o.TargetBytes <= 0)
            throw std::runtime_error("give --events or --size-mb");
        if (o.MaxTrace < 1)
            throw std::runtime_error("--max-trace must be at least 1");
        o.RecordEvents = false;
        const TLogGenSummary s = out.empty() ? GenerateLog(o, stdout) : GenerateLogFile(o, out);
        if (summary)
            std::fputs(SummaryText(s).c_str(), stderr);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "varlune-genlog: %s\nTry 'varlune-genlog --help'.\n", e.what());
        return 2;
    }
}
