#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <string_view>

// The shape of one record's trace, as the model of verdicts reads it: the trace resampled
// to ResampledPoints values scaled by its peak, which lobe comes first, the time between
// its largest and smallest samples, zero crossings, rise and fall times, duration, peak,
// the start record's two integers, the channel and the counter's call. Kept as 16-bit
// integers at fixed scales, so that a season of records fits in a few megabytes; the model
// is trained and applied on the same rounded values.
struct TTraceShape {
    static constexpr int ResampledPoints = 16;
    enum TFeature {
        Resampled = 0, // ResampledPoints of them
        FirstLobe = ResampledPoints, // +1 when the largest sample comes before the smallest, else -1 (0: a flat trace)
        PeakGap,                     // (position of the smallest - of the largest) / samples
        PeakGapSamples,              // |position of the smallest - of the largest|
        ZeroCrossings,               // sign changes beyond a quarter of the peak
        Rise,                        // samples until half the peak is first reached / samples
        Fall,                        // samples after half the peak is last reached / samples
        Samples,
        Peak,      // the largest magnitude
        Max,
        Min,
        Mean,      // mean / peak
        MeanAbs,   // mean magnitude / peak
        Steepness, // (largest - smallest) / (samples between them + 1): how fast the trace swings
        Roughness, // mean step between samples / peak
        StartPeak, // the start record's first integer (columns 21-23)
        StartTime, // its second (columns 29-31)
        Channel,
        Counter, // 0 up, 1 down, 2 plain event, 3 dummy, 4 anything else
        Count
    };
    std::array<qint16, Count> Value{};

    // The features of samples (values -128 to 127, n of them) of a record on channel
    // whose start record is startRecord and whose call the counter made as counter.
    static TTraceShape Of(const signed char *samples, int n, std::string_view startRecord, int channel, int counter);
    // The same with the start record's two integers (StartIntegers) instead of the record.
    static TTraceShape Of(const signed char *samples, int n, int startPeak, int startTime, int channel, int counter);
    // The start record's two integers: columns 21-23 and 29-31, blanks ignored, 0 when none.
    static void StartIntegers(std::string_view startRecord, int &peak, int &time);
    // The counter's call code of a record's direction and kind.
    static int CounterCode(char direction, int kind);
    // Feature f as the model reads it.
    float At(int f) const { return float(Value[size_t(f)]) / Scale(f); }
    static float Scale(int f);
    // "shape_1" ... "counter": the features' names, as the model keeps them.
    static QByteArray Name(int f);
};
