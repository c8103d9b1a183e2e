// Stored blocks of events as a damaged catalog may hold them: decoding must refuse or
// read them without reading past their end, and what it reads must store and read back
// the same.
#include "catalog/EventBlocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qint64 count = data[0];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    std::vector<TStoredEvent> events;
    if (!EventBlocks::Decode(body, 100, count, events))
        return 0;
    if (events.size() != size_t(count))
        std::abort();
    const QByteArray again = EventBlocks::Encode(events.data(), events.size());
    std::vector<TStoredEvent> back;
    if (!EventBlocks::Decode(again, 100, count, back) || back.size() != events.size())
        std::abort();
    for (size_t i = 0; i < events.size(); ++i) {
        const TStoredEvent &a = events[i], &b = back[i];
        if (a.Record != b.Record || a.Line != b.Line || a.FilePos != b.FilePos || a.Start != b.Start
            || a.Channel != b.Channel || a.Direction != b.Direction || a.Kind != b.Kind || a.Finished != b.Finished
            || a.Samples != b.Samples || a.Nth != b.Nth || a.Figures != b.Figures || a.Max != b.Max
            || a.Min != b.Min || a.PeakAbs != b.PeakAbs || a.PeakPos != b.PeakPos)
            std::abort();
    }
    return 0;
}
