#include "TraceShape.h"

#include <algorithm>
#include <cmath>

namespace {
// A start record's integer in columns from..to (1-based), blanks ignored; 0 when none.
int StartInteger(std::string_view line, size_t from, size_t to)
{
    int v = 0;
    bool neg = false;
    for (size_t c = from; c <= to && c <= line.size(); ++c) {
        const char ch = line[c - 1];
        if (ch >= '0' && ch <= '9')
            v = v * 10 + (ch - '0');
        else if (ch == '-')
            neg = true;
    }
    return neg ? -v : v;
}

qint16 Quantize(double v, float scale)
{
    const double x = std::clamp(v * double(scale), -32767.0, 32767.0);
    return qint16(x < 0 ? -int(0.5 - x) : int(x + 0.5));
}
} // namespace

float TTraceShape::Scale(int f)
{
    if (f < ResampledPoints || f == PeakGap || f == Rise || f == Fall || f == Mean || f == MeanAbs || f == Roughness)
        return 10000.0f;
    return 1.0f;
}

QByteArray TTraceShape::Name(int f)
{
    if (f < ResampledPoints)
        return "shape_" + QByteArray::number(f + 1);
    static const char *const names[] = {"first_lobe", "peak_gap",  "peak_gap_samples", "zero_crossings", "rise",
                                        "fall",       "samples",   "peak",             "max",            "min",
                                        "mean",       "mean_abs",  "steepness", "roughness", "start_peak",       "start_time",     "channel",
                                        "counter"};
    return names[f - ResampledPoints];
}

int TTraceShape::CounterCode(char direction, int kind)
{
    if (kind == 1)
        return 2;
    if (kind == 2)
        return 3;
    return direction == 'U' ? 0 : direction == 'D' ? 1 : 4;
}

void TTraceShape::StartIntegers(std::string_view startRecord, int &peak, int &time)
{
    peak = StartInteger(startRecord, 21, 23);
    time = StartInteger(startRecord, 29, 31);
}

TTraceShape TTraceShape::Of(const signed char *s, int n, std::string_view startRecord, int channel, int counter)
{
    int peak = 0, time = 0;
    StartIntegers(startRecord, peak, time);
    return Of(s, n, peak, time, channel, counter);
}

TTraceShape TTraceShape::Of(const signed char *s, int n, int startPeak, int startTime, int channel, int counter)
{
    TTraceShape t;
    auto set = [&t](int f, double v) { t.Value[size_t(f)] = Quantize(v, Scale(f)); };
    set(StartPeak, startPeak);
    set(StartTime, startTime);
    set(Channel, channel);
    set(Counter, counter);
    set(Samples, n);
    if (n <= 0)
        return t;
    // Loops without positions in them, so that the compiler runs them on vectors.
    int max = s[0], min = s[0];
    long long sum = 0, sumAbs = 0, steps = 0;
    for (int i = 0; i < n; ++i) {
        const int v = s[i];
        max = std::max(max, v);
        min = std::min(min, v);
        sum += v;
        sumAbs += std::abs(v);
    }
    for (int i = 1; i < n; ++i)
        steps += std::abs(int(s[i]) - int(s[i - 1]));
    const int posMax = int(std::find(s, s + n, static_cast<signed char>(max)) - s);
    const int posMin = int(std::find(s, s + n, static_cast<signed char>(min)) - s);
    const int peak = std::max(max, -min);
    set(Peak, peak);
    set(Max, max);
    set(Min, min);
    if (peak == 0)
        return t;
    set(FirstLobe, posMax <= posMin ? 1 : -1);
    set(PeakGap, double(posMin - posMax) / n);
    set(PeakGapSamples, std::abs(posMin - posMax));
    set(Steepness, double(max - min) / (std::abs(posMin - posMax) + 1));
    const double scale = 1.0 / peak;
    set(Mean, double(sum) / n * scale);
    set(MeanAbs, double(sumAbs) / n * scale);
    set(Roughness, n > 1 ? double(steps) / (n - 1) * scale : 0.0);

    // Each point the mean of its share of the trace; a short trace repeats its samples.
    for (int p = 0; p < ResampledPoints; ++p) {
        const int from = int(qint64(p) * n / ResampledPoints);
        const int to = std::max(from + 1, int(qint64(p + 1) * n / ResampledPoints));
        int part = 0;
        for (int i = from; i < to; ++i)
            part += s[i];
        set(Resampled + p, double(part) / (to - from) * scale);
    }

    // Where the trace first and last reaches half its peak, and how often it changes sign
    // beyond a quarter of it.
    const int band = std::max(1, peak / 4), half = std::max(1, (peak + 1) / 2);
    int first = 0, last = n - 1;
    while (first < n && std::abs(int(s[first])) < half)
        ++first;
    while (last > first && std::abs(int(s[last])) < half)
        --last;
    // Over at most 64 means of equal shares of the trace: a long trace costs no more, and
    // noise within a share does not count.
    const int points = std::min(n, 64);
    // Shares of n / points samples, one more for some (as floor((p + 1) n / points) makes
    // them), stepped without a division each.
    const int q = n / points, r = n % points;
    int crossings = 0, sign = 0, from = 0, carry = 0;
    for (int p = 0; p < points; ++p) {
        int len = q;
        carry += r;
        if (carry >= points) {
            carry -= points;
            ++len;
        }
        long long part = 0;
        for (int i = from; i < from + len; ++i)
            part += s[i];
        from += len;
        const long long reach = (long long)band * len;
        const int now = (part >= reach) - (part <= -reach);
        if (now != 0) {
            crossings += sign != 0 && now != sign;
            sign = now;
        }
    }
    set(ZeroCrossings, crossings);
    set(Rise, double(first) / n);
    set(Fall, double(n - 1 - last) / n);
    return t;
}
