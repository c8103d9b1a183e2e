// Reads arbitrary bytes as a review file. Beyond the sanitizers it checks that what the
// reader keeps survives a rewrite: writing the rows and reading them back gives the same
// rows, with no warning, and writing again gives the same bytes.

#include "review/ReviewFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_reviewfile: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TReviewFile review;
    QStringList warnings;
    const bool usable = review.Parse(bytes, warnings);
    Check(usable || !review.Intact(), "an unusable file counted as intact");
    Check(review.Intact() || !warnings.isEmpty(), "rows dropped without a warning");
    for (const TReviewRow &r : review.Rows())
        Check(r.Record > 0 && r.Line > 0, "a row kept with a record or line below 1");

    const QByteArray written = review.ToCsv();
    TReviewFile again;
    QStringList none;
    Check(again.Parse(written, none), "a written review cannot be read back");
    Check(none.isEmpty() && again.Intact(), "a written review reads back with warnings");
    Check(again.Rows().size() == review.Rows().size(), "a rewrite changed the number of rows");
    Check(again.ToCsv() == written, "a second rewrite differs from the first");

    // Setting and clearing keep the file readable too.
    if (!review.Rows().empty()) {
        const TReviewRow first = review.Rows().front();
        review.Set(first.Record, first.Line, TVerdict::NotFish);
        review.Clear(first.Record + 1);
        TReviewFile third;
        Check(third.Parse(review.ToCsv(), none) && none.isEmpty(), "a changed review cannot be read back");
    }
    return 0;
}
