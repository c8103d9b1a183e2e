// Reads arbitrary bytes as a picture folder's name and as the picture settings kept beside
// a log. Beyond the sanitizers: a name taken as a date is written back as exactly that
// name, and settings written and read again are the same settings.

#include "pictures/PictureFolderName.h"
#include "pictures/PictureSettings.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_pictures: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString name = QString::fromLatin1(bytes.left(64));
    TDateTime when = 0;
    if (ParsePictureFolderName(name, when, 2026))
        Check(FormatPictureFolderName(when) == name, "a folder name does not read back");
    const QString format = QStringLiteral("yyyy-mm-dd hh.nn.ss");
    if (ParsePictureFolderName(name, when, 2026, format))
        Check(FormatPictureFolderName(when, format) == name, "a folder name of another format does not read back");

    TPictureSettings first;
    first.Parse(bytes);
    Check(std::isfinite(first.OffsetSeconds) && std::isfinite(first.WithinSeconds) && first.WithinSeconds >= 0,
          "a number out of range was taken");
    TPictureSettings second;
    second.Parse(first.Text());
    Check(second.OffsetSeconds == first.OffsetSeconds && second.WithinSeconds == first.WithinSeconds,
          "numbers changed when written and read again");
    Check(second.Store == QString(first.Store).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' ')),
          "the store changed when written and read again");
    return 0;
}
