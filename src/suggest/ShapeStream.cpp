#include "ShapeStream.h"

#include "eventlog/TraceReader.h"
#include "eventlog/TraceWalker.h"
#include "platform/Exception.h"

#include <deque>
#include <string>

// The walk's sink: each event's own segment of samples, and the event whose segment
// continues its trace. Samples go straight into the open segment of their channel.
struct TShapeStream::TState {
    struct TSegment {
        std::vector<signed char> Samples;
        int StartPeak = 0, StartTime = 0; // the start record's two integers
        int Link = -1;
        bool Closed = false;
        QString Failure; // not empty: the trace stops here
    };
    const TEventList &List;
    TTraceWalker Walker;
    std::deque<TSegment> Seg;
    int SegBase = 0;
    int Seen = 0;
    std::string_view LastStart;
    std::vector<signed char> *Into[5] = {};

    explicit TState(const TEventList &list) : List(list) {}
    TSegment &At(int k)
    {
        if (k - SegBase >= int(Seg.size()))
            Seg.resize(size_t(k - SegBase) + 1);
        return Seg[size_t(k - SegBase)];
    }
    void DropBefore(int k)
    {
        while (SegBase < k && !Seg.empty()) {
            Seg.pop_front();
            ++SegBase;
        }
        SegBase = std::max(SegBase, k);
    }

    int EventAt()
    {
        const int k = List.Count() - 1;
        if (k < Seen || List.Event(k)->FilePos() != List.FilePos())
            return -1;
        Seen = k + 1;
        return k;
    }
    int Next(int k) const { return List.NextEventOnChannel(k); }
    void Data(std::string_view line)
    {
        // Sorted by channel first, then each channel's samples appended at once.
        const auto *p = reinterpret_cast<const unsigned char *>(line.data());
        const size_t n = line.size();
        signed char by[4][RecordFormat::MaxPairs + 1];
        int count[4] = {0, 0, 0, 0};
        size_t i = RecordFormat::FirstPairColumn - 1;
        for (; i + 1 < n; i += 2) {
            const unsigned c = RecordFormat::PairChannelBits(p[i]);
            by[c][count[c]++] = static_cast<signed char>(RecordFormat::PairValue(p[i], p[i + 1]));
        }
        if (i < n) {
            const unsigned c = RecordFormat::PairChannelBits(p[i]);
            by[c][count[c]++] = static_cast<signed char>(RecordFormat::PairValue(p[i], 0));
        }
        for (int c = 0; c < 4; ++c)
            if (count[c] > 0 && Into[c + 1])
                Into[c + 1]->insert(Into[c + 1]->end(), by[c], by[c] + count[c]);
    }
    bool Opens(int k, int c)
    {
        TSegment &s = At(k);
        TTraceShape::StartIntegers(LastStart, s.StartPeak, s.StartTime);
        Into[c] = &s.Samples;
        return true;
    }
    void Continue(int from, int to, int c)
    {
        End(from, c);
        At(from).Link = to;
        Opens(to, c);
    }
    void End(int k, int c)
    {
        At(k).Closed = true;
        Into[c] = nullptr;
    }
    void BadStart(std::string_view line)
    {
        if (!Walker.AnyOpen())
            return;
        QString why;
        try {
            StrToInt(line.size() >= RecordFormat::StartChannelColumn
                         ? BytesToText(line.data() + RecordFormat::StartChannelColumn - 1, 1)
                         : QString());
            return;
        } catch (const Exception &e) {
            why = e.Message();
        }
        for (int c = 1; c <= 4; ++c)
            if (Walker.Open(c) >= 0) {
                At(Walker.Open(c)).Failure = why;
                End(Walker.Open(c), c);
                Walker.SetOpen(c, -1);
            }
    }
    static void BadFinish(std::string_view) {}

    bool TraceDone(int k)
    {
        for (;;) {
            const TSegment &s = At(k);
            if (!s.Closed)
                return false;
            if (s.Link <= k)
                return true;
            k = s.Link;
        }
    }
    // Event k's whole trace into samples; its failure, if any.
    const QString *Trace(int k, std::vector<signed char> &samples)
    {
        samples = At(k).Samples;
        for (int link = At(k).Link; link > k && At(k).Failure.isEmpty(); link = At(k).Link) {
            k = link;
            samples.insert(samples.end(), At(k).Samples.begin(), At(k).Samples.end());
        }
        return At(k).Failure.isEmpty() ? nullptr : &At(k).Failure;
    }
};

TShapeStream::TShapeStream() = default;
TShapeStream::~TShapeStream() = default;

namespace {
// Batches of records whose shapes a thread of its own works out; a few at once at most.
constexpr size_t BatchRecords = 4096;
constexpr size_t BatchSamples = size_t(1) << 20;
constexpr size_t MaxRunning = 3;
} // namespace

void TShapeStream::Hand(int i, const std::vector<signed char> &samples, const QString *failure)
{
    if (!FBatch)
        FBatch = std::make_unique<TBatch>();
    TBatch &b = *FBatch;
    b.Events.push_back(*FList.Event(i));
    b.Samples.insert(b.Samples.end(), samples.begin(), samples.end());
    b.Ends.push_back(qsizetype(b.Samples.size()));
    b.Starts.emplace_back(0, 0);
    if (i >= FState->SegBase && i - FState->SegBase < int(FState->Seg.size())) {
        const TState::TSegment &seg = FState->Seg[size_t(i - FState->SegBase)];
        b.Starts.back() = {seg.StartPeak, seg.StartTime};
    }
    if (failure)
        b.Failures.emplace_back(b.Events.size() - 1, *failure);
    FList.ReleaseBefore(i + 1);
    FState->DropBefore(i + 1);
    if (b.Events.size() >= BatchRecords || b.Samples.size() >= BatchSamples)
        Submit();
}

void TShapeStream::Submit(bool all)
{
    if (FBatch) {
        TBatch *b = FBatch.get();
        auto work = [b] {
            b->Shapes.resize(b->Events.size());
            qsizetype from = 0;
            for (size_t k = 0; k < b->Events.size(); ++k) {
                const TEvent &e = b->Events[k];
                b->Shapes[k] = TTraceShape::Of(b->Samples.data() + from, int(b->Ends[k] - from), b->Starts[k].first,
                                               b->Starts[k].second, e.Channel(),
                                               TTraceShape::CounterCode(e.Direction(), int(e.Kind())));
                from = b->Ends[k];
            }
        };
        FRunning.emplace_back(std::move(FBatch), std::async(std::launch::async, work));
    }
    while (!FRunning.empty() &&
           (all || FRunning.size() >= MaxRunning ||
            FRunning.front().second.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
        FRunning.front().second.get();
        HandOn(*FRunning.front().first);
        FRunning.pop_front();
    }
}

void TShapeStream::HandOn(TBatch &b)
{
    size_t failure = 0;
    for (size_t k = 0; k < b.Events.size(); ++k) {
        const QString *why = nullptr;
        if (failure < b.Failures.size() && b.Failures[failure].first == k)
            why = &b.Failures[failure++].second;
        if (OnRecord)
            OnRecord(TShapedRecord{b.Events[k], b.Shapes[k], why});
    }
}

void TShapeStream::Deliver()
{
    std::vector<signed char> samples;
    while (FList.FirstHeld() < FList.Count()) {
        const int i = FList.FirstHeld();
        if (!FList.IsFinal(i) || !FState->TraceDone(i))
            return;
        const QString *failure = FState->Trace(i, samples);
        Hand(i, samples, failure);
    }
}

bool TShapeStream::Run(const QString &file, QString &failure)
{
    FState = std::make_unique<TState>(FList);
    FList.OnLineTakesData = true;
    FList.OnLine = [this](std::string_view line) {
        if (line[0] == 'S')
            FState->LastStart = line;
        FState->Walker.Line(line, *FState);
        if (line[0] != 'D')
            Deliver();
    };
    const bool ok = FList.TryLoadFromFile(file, failure);
    FList.OnLine = nullptr;
    if (ok)
        FState->Walker.EndAll(*FState);
    Deliver();
    // The load stopped early: the traces still open are read on as the graph reads them.
    TDataFile *data = FList.DataFile();
    const qint64 lineNo = data->LineNo();
    std::vector<signed char> samples;
    while (FList.FirstHeld() < FList.Count()) {
        const int i = FList.FirstHeld();
        TEvent *e = FList.Event(i);
        QString why;
        const QString *failed = nullptr;
        if (FState->TraceDone(i) && !(failed = FState->Trace(i, samples))) {
            Hand(i, samples, nullptr);
            continue;
        }
        samples.clear();
        data->SetLineNo(lineNo);
        try {
            TTraceReader(FList).FillSeries(e->Channel(), e, [&samples](int v) { samples.push_back(static_cast<signed char>(v)); });
        } catch (const Exception &x) {
            why = x.Message();
        }
        Hand(i, samples, why.isEmpty() ? nullptr : &why);
    }
    data->SetLineNo(lineNo);
    Submit(true);
    FState.reset();
    return ok;
}
