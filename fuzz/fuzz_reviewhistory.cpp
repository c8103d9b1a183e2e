// Reads arbitrary bytes as a review history. Beyond the sanitizers it checks that a
// history either reads or fails with an Exception, that every row read names a record and
// that the rows written back read back the same.

#include "review/ReviewStore.h"
#include "platform/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_reviewhistory: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<TReviewHistoryRow> rows;
    try {
        rows = TReviewStore::ParseHistory(bytes, QStringLiteral("h"));
    } catch (const Exception &) {
        return 0;
    }
    QByteArray written = QByteArray(TReviewStore::HistoryHeader()) + "\r\n";
    for (const TReviewHistoryRow &r : rows) {
        Check(r.Record > 0, "a row kept with a record below 1");
        written += TReviewStore::HistoryLine(r);
    }
    const std::vector<TReviewHistoryRow> again = TReviewStore::ParseHistory(written, QStringLiteral("h"));
    Check(again.size() == rows.size(), "a rewritten history has another number of rows");
    for (size_t i = 0; i < rows.size(); ++i)
        Check(again[i].Record == rows[i].Record && again[i].Old == rows[i].Old && again[i].New == rows[i].New
                  && again[i].Note == rows[i].Note && again[i].Reviewer == rows[i].Reviewer,
              "a rewritten history row differs");
    return 0;
}
