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
        std::string Start; // the start record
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
        const auto *p = reinterpret_cast<const unsigned char *>(line.data());
        const size_t n = line.size();
        size_t i = RecordFormat::FirstPairColumn - 1;
        for (; i + 1 < n; i += 2)
            if (std::vector<signed char> *into = Into[RecordFormat::PairChannelBits(p[i]) + 1])
                into->push_back(static_cast<signed char>(RecordFormat::PairValue(p[i], p[i + 1])));
        if (i < n)
            if (std::vector<signed char> *into = Into[RecordFormat::PairChannelBits(p[i]) + 1])
                into->push_back(static_cast<signed char>(RecordFormat::PairValue(p[i], 0)));
    }
    bool Opens(int k, int c)
    {
        TSegment &s = At(k);
        s.Start.assign(LastStart);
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

void TShapeStream::Hand(int i, const std::vector<signed char> &samples, const QString *failure)
{
    const TEvent &e = *FList.Event(i);
    std::string_view start;
    if (FState && i >= FState->SegBase && i - FState->SegBase < int(FState->Seg.size()))
        start = FState->Seg[size_t(i - FState->SegBase)].Start;
    const TTraceShape shape = TTraceShape::Of(samples.data(), int(samples.size()), start, e.Channel(),
                                              TTraceShape::CounterCode(e.Direction(), int(e.Kind())));
    if (OnRecord)
        OnRecord(TShapedRecord{e, shape, failure});
    FList.ReleaseBefore(i + 1);
    FState->DropBefore(i + 1);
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
    bool ok = true;
    try {
        FList.LoadFromFile(file);
    } catch (const Exception &e) {
        failure = e.Message();
        ok = false;
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
        ok = false;
    }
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
    FState.reset();
    return ok;
}
