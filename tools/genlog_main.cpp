#include "LogGenerator.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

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
    "  --seven-bit     keep every byte below 128 (what a line of 7 data bits carries)\n"
    "  --serial PATH   send the log to a serial device or pseudo-terminal as the counter\n"
    "                  does: 7 data bits, even parity, RTS/CTS, lines ended by a carriage\n"
    "                  return, paced at the line rate (implies --seven-bit)\n"
    "  --baud N        line rate for --serial (default 9600)\n"
    "  --crlf          with --serial, end lines with CR LF instead of CR alone\n"
    "  --labelled      traces shaped by what passed (fish up and down, spikes, weed, eels)\n"
    "                  and a counter that calls some of them wrongly; the truth goes beside\n"
    "                  the log as CSV (record,line,truth,shape,counter) in OUT.truth.csv\n"
    "  --truth FILE    with --labelled, write the truth to FILE instead\n"
    "\n"
    "The sample log samples/sample.lg2 is made with:\n"
    "  varlune-genlog --events 300 --seed 2026 --max-trace 1500 --span-days 60 --out samples/sample.lg2\n"
    "\n"
    "A counter for the logger to read, through a pseudo-terminal pair:\n"
    "  socat PTY,raw,echo=0,link=/tmp/counter PTY,raw,echo=0,link=/tmp/logger &\n"
    "  VARLUNE_COM1=/tmp/logger varlune &\n"
    "  varlune-genlog --events 500 --serial /tmp/counter\n";

speed_t SpeedOf(long long baud)
{
    static const struct {
        long long Baud;
        speed_t Speed;
    } speeds[] = {{300, B300},       {600, B600},         {1200, B1200},       {2400, B2400},
                  {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
                  {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},
                  {921600, B921600}, {1000000, B1000000}, {2000000, B2000000}, {4000000, B4000000}};
    for (const auto &s : speeds)
        if (s.Baud == baud)
            return s.Speed;
    throw std::runtime_error("--baud " + std::to_string(baud) + " is not a standard line rate");
}

void WriteAll(int fd, const char *p, size_t n, const std::string &path)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            throw std::runtime_error("write error: " + path + ": " + std::strerror(errno));
        p += w;
        n -= size_t(w);
    }
}

// Each line leaves when a counter at this rate would have sent it (10 bits a character).
void SendToSerial(std::FILE *log, const std::string &path, long long baud, bool crlf)
{
    const speed_t speed = SpeedOf(baud);
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARODD | CSTOPB)) | CS7 | PARENB | CRTSCTS | CLOCAL;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        tcsetattr(fd, TCSANOW, &tio); // a pseudo-terminal keeps 8N1: the bytes are 7-bit anyway
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    double due = 0;
    std::string line;
    int c;
    while ((c = std::fgetc(log)) != EOF) {
        if (c == '\n') {
            if (!crlf)
                continue;
        } else if (c != '\r') {
            line += char(c);
            continue;
        }
        line += char(c);
        if (c == '\r' && crlf)
            continue; // the line feed follows
        std::this_thread::sleep_until(start + std::chrono::duration<double>(due));
        WriteAll(fd, line.data(), line.size(), path);
        due += double(line.size()) * 10.0 / double(baud);
        line.clear();
    }
    if (!line.empty())
        WriteAll(fd, line.data(), line.size(), path);
    tcdrain(fd);
    if (::close(fd) != 0)
        throw std::runtime_error("write error: " + path + ": " + std::strerror(errno));
}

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
    std::string serial;
    long long baud = 9600;
    bool crlf = false;
    std::string truth;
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
            else if (a == "--seven-bit")
                o.SevenBit = true;
            else if (a == "--serial")
                serial = value();
            else if (a == "--baud")
                baud = Number("--baud", value());
            else if (a == "--crlf")
                crlf = true;
            else if (a == "--labelled")
                o.Labelled = true;
            else if (a == "--truth")
                truth = value();
            else
                throw std::runtime_error("unknown option " + a);
        }
        if (o.TargetEvents <= 0 && o.TargetBytes <= 0)
            throw std::runtime_error("give --events or --size-mb");
        if (o.MaxTrace < 1)
            throw std::runtime_error("--max-trace must be at least 1");
        if (!truth.empty() && !o.Labelled)
            throw std::runtime_error("--truth needs --labelled");
        if (o.Labelled && truth.empty()) {
            if (out.empty())
                throw std::runtime_error("--labelled needs --out FILE or --truth FILE");
            truth = out + ".truth.csv";
        }
        o.RecordEvents = o.Labelled;
        if (!serial.empty()) {
            if (!out.empty())
                throw std::runtime_error("give --serial or --out, not both");
            o.SevenBit = true;
            std::FILE *tmp = std::tmpfile();
            if (!tmp)
                throw std::runtime_error(std::string("no temporary file: ") + std::strerror(errno));
            const TLogGenSummary s = GenerateLog(o, tmp);
            std::rewind(tmp);
            SendToSerial(tmp, serial, baud, crlf);
            std::fclose(tmp);
            if (o.Labelled)
                WriteTruthFile(s, truth);
            if (summary)
                std::fputs(SummaryText(s).c_str(), stderr);
            return 0;
        }
        const TLogGenSummary s = out.empty() ? GenerateLog(o, stdout) : GenerateLogFile(o, out);
        if (o.Labelled)
            WriteTruthFile(s, truth);
        if (summary)
            std::fputs(SummaryText(s).c_str(), stderr);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "varlune-genlog: %s\nTry 'varlune-genlog --help'.\n", e.what());
        return 2;
    }
}
