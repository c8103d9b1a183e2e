#include "EventCounts.h"

#include "EventList.h"

#include <QDate>
#include <algorithm>
#include <cmath>

qint64 TEventCounts::PeriodKey(TDateTime start, TCountPeriod period)
{
    // Start times hold whole seconds: round to the second rather than trust the floating
    // fraction, which puts 10:00:00 a hair below 10.
    const double secs = std::round(start * 86400.0);
    const qint64 s = qint64(secs);
    const qint64 div = period == TCountPeriod::Day ? 86400 : 3600;
    return s >= 0 ? s / div : -((-s + div - 1) / div);
}

QString TEventCounts::PeriodText(qint64 key, TCountPeriod period)
{
    const qint64 day = period == TCountPeriod::Day ? key : (key >= 0 ? key / 24 : -((-key + 23) / 24));
    const QDate d = QDate(1899, 12, 30).addDays(day);
    QString s = QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
    if (period == TCountPeriod::Hour)
        s += QString::asprintf(" %02d:00", int(key - day * 24));
    return s;
}

TEventCounts::TEventCounts(const TEventList &list, TCountPeriod period, const std::vector<TVerdict> *verdicts)
    : FPeriod(period)
{
    for (int i = 0; i < list.Count(); ++i)
        Add(*list.Event(i), verdicts && size_t(i) < verdicts->size() ? (*verdicts)[size_t(i)] : TVerdict::None);
    Finish();
}

void TEventCounts::Add(const TEvent &e, TVerdict verdict)
{
    const qint64 key = PeriodKey(e.StartTime(), FPeriod);
    if (!FAny || key < FFirst)
        FFirst = key;
    if (!FAny || key > FLast)
        FLast = key;
    FAny = true;
    FCount = FLast - FFirst + 1;
    auto [it, added] = FSlot.try_emplace(key, FUsed.size());
    if (added)
        FUsed.push_back(TPeriodCells{key, {}});
    TCountCell &c = FUsed[it->second].Cells[size_t(e.Channel() - 1)];
    TCountCell &t = FTotals[size_t(e.Channel() - 1)];
    switch (e.Kind()) {
    case TEventKind::Event:
        ++c.Events;
        ++t.Events;
        break;
    case TEventKind::Dummy:
        ++c.Dummies;
        ++t.Dummies;
        break;
    case TEventKind::Fish:
        break;
    }
    const int fish = FishCall(e, verdict);
    if (fish > 0) {
        ++c.Up;
        ++t.Up;
    } else if (fish < 0) {
        ++c.Down;
        ++t.Down;
    }
}

int TEventCounts::FishCall(const TEvent &e, TVerdict verdict)
{
    return FishCall(e.Kind(), static_cast<unsigned char>(e.Direction()), verdict);
}

int TEventCounts::FishCall(TEventKind kind, unsigned char direction, TVerdict verdict)
{
    switch (verdict) {
    case TVerdict::Up:
        return 1;
    case TVerdict::Down:
        return -1;
    case TVerdict::NotFish:
        return 0;
    case TVerdict::Unsure:
    case TVerdict::None:
        break;
    }
    return kind == TEventKind::Fish ? FishDirectionSign(char(direction)) : 0;
}

void TEventCounts::Finish()
{
    FSlot.clear();
    std::sort(FUsed.begin(), FUsed.end(), [](const TPeriodCells &a, const TPeriodCells &b) { return a.Key < b.Key; });
}

TCountCell TEventCounts::Cell(qint64 i, int channel) const
{
    const qint64 key = FFirst + i;
    const auto it =
        std::lower_bound(FUsed.begin(), FUsed.end(), key, [](const TPeriodCells &p, qint64 k) { return p.Key < k; });
    if (it == FUsed.end() || it->Key != key || channel < 1 || channel > 4)
        return TCountCell{};
    return it->Cells[size_t(channel - 1)];
}

void TEventCounts::WriteCsv(const std::function<void(const QByteArray &)> &write, qsizetype chunkBytes) const
{
    QByteArray out(CsvHeader());
    auto used = FUsed.begin();
    const std::array<TCountCell, 4> none{};
    for (qint64 i = 0; i < FCount; ++i) {
        const qint64 key = FFirst + i;
        while (used != FUsed.end() && used->Key < key)
            ++used;
        const std::array<TCountCell, 4> &cells = (used != FUsed.end() && used->Key == key) ? used->Cells : none;
        const QByteArray period = PeriodText(key, FPeriod).toLatin1();
        for (int ch = 1; ch <= 4; ++ch) {
            const TCountCell &c = cells[size_t(ch - 1)];
            out += period;
            out += ',';
            out += char('0' + ch);
            out += ',';
            out += QByteArray::number(c.Up);
            out += ',';
            out += QByteArray::number(c.Down);
            out += ',';
            out += QByteArray::number(c.Net());
            out += ',';
            out += QByteArray::number(c.Events);
            out += ',';
            out += QByteArray::number(c.Dummies);
            out += '\n';
        }
        if (out.size() >= chunkBytes) {
            write(out);
            out.clear();
        }
    }
    if (!out.isEmpty())
        write(out);
}

QByteArray TEventCounts::Csv() const
{
    QByteArray all;
    WriteCsv([&](const QByteArray &b) { all += b; });
    return all;
}
