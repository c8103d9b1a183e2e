// Review file benchmark: reads a generated LOG.review.csv of many rows (distinct times, a
// few verdicts and reviewers, some notes) and prints the time and the peak memory of the
// read alone.

#include "review/ReviewFile.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    long rows = 1'000'000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            rows = std::max(1L, std::atol(argv[++i]));
        else {
            std::fputs("Usage: bench_review_file [--rows N]  (default 1000000)\n", stderr);
            return 2;
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fputs("no temporary folder\n", stderr);
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("bench.lg2.review.csv"));
    {
        // Written a piece at a time, so that the text is never held whole here.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            std::fputs("cannot write the review file\n", stderr);
            return 1;
        }
        qint64 size = 0;
        QByteArray text = QByteArray(TReviewFile::Header()) + "\r\n";
        const char *verdicts[] = {"up", "down", "not-fish", "unsure"};
        for (long r = 1; r <= rows; ++r) {
            const long s = 36000 + r;
            text += QByteArray::number(qint64(r)) + ',' + QByteArray::number(qint64(r) * 7 + 3) + ',' + verdicts[r % 4]
                    + ',' + (r % 10 == 0 ? "checked twice" : "") + ',' + (r % 3 == 0 ? "salmon" : "") + ','
                    + (r % 2 ? "anna" : "bert") + ','
                    + QByteArray("2026-%1-%2T%3:%4:%5+01:00")
                          .replace("%1", QByteArray::number(1 + s / 2419200 % 12).rightJustified(2, '0'))
                          .replace("%2", QByteArray::number(1 + s / 86400 % 28).rightJustified(2, '0'))
                          .replace("%3", QByteArray::number(s / 3600 % 24).rightJustified(2, '0'))
                          .replace("%4", QByteArray::number(s / 60 % 60).rightJustified(2, '0'))
                          .replace("%5", QByteArray::number(s % 60).rightJustified(2, '0'))
                    + "\r\n";
            if (text.size() > 65536 || r == rows) {
                if (f.write(text) != text.size()) {
                    std::fputs("cannot write the review file\n", stderr);
                    return 1;
                }
                size += text.size();
                text.clear();
            }
        }
        std::printf("review file: %ld rows, %.1f MB\n", rows, double(size) / 1e6);
    }
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto t0 = std::chrono::steady_clock::now();
    TReviewFile review;
    QStringList warnings;
    const bool ok = review.Read(path, warnings);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::printf("TReviewFile::Read: %s, %zu rows, %lld warnings, %.3f s, peak RSS %.1f MiB (%.1f MiB before)\n",
                ok ? "read" : "refused", review.Rows().size(), qint64(warnings.size()), seconds,
                double(after.ru_maxrss) / 1024, double(before.ru_maxrss) / 1024);
    return ok && review.Rows().size() == size_t(rows) ? 0 : 1;
}
