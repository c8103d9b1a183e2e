// Reads arbitrary bytes as grph.cfg. Beyond the sanitizers: a bad or out-of-range number
// fails with its message and nothing else throws, and whatever was read is written as
// exactly ten lines that read back to the same settings.

#include "config/LoggerConfig.h"
#include "platform/Exception.h"

#include <QByteArrayList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_grphcfg: %s\n", what);
        std::abort();
    }
}

bool Same(const TLoggerConfig &a, const TLoggerConfig &b)
{
    return a.Port == b.Port && a.Baud == b.Baud && a.LogFile == b.LogFile && a.Chan == b.Chan && a.Camera == b.Camera
           && a.CameraEnabled == b.CameraEnabled && a.CameraBuff == b.CameraBuff && a.CameraStore == b.CameraStore
           && a.NewFileEachDay == b.NewFileEachDay && a.Http == b.Http;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TLoggerConfig c;
    // As the window holds them: the picture folders are always set.
    c.CameraBuff = c.CameraStore = QStringLiteral("/pictures/");
    try {
        c.ApplyText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const EConvertError &e) {
        // "line N, KEY: " and then what is wrong with the number: not one, or out of its range.
        const QString m = e.Message();
        Check(m.startsWith(QStringLiteral("line ")) && (m.endsWith(QStringLiteral("is not a valid integer value"))
                                                         || (m.contains(QStringLiteral(" is out of range (")) && m.endsWith(')'))),
              "bad number message");
    }
    const QByteArray text = c.Text();
    // The ten lines, then the daily log and the monitoring address only when they are set.
    const int lines = 10 + (c.NewFileEachDay ? 1 : 0) + (c.Http.isEmpty() ? 0 : 1);
    Check(text.count("\r\n") == lines && text.endsWith("\r\n"), "not the ten lines and the optional ones");
    Check(text.split('\n').at(2) == "printer : 1\r" && text.split('\n').at(3) == "samplerate : 4\r", "constant lines");
    TLoggerConfig back;
    back.CameraBuff = back.CameraStore = QStringLiteral("unset");
    try {
        back.ApplyText(text);
    } catch (const Exception &) {
        Check(false, "written text does not read back");
    }
    Check(Same(c, back), "settings differ after a round trip");
    return 0;
}
