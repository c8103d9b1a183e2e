#pragma once

#include <QString>
#include <QtGlobal>

// The shape of one record's trace: every sample the graph reads for it, continuations
// followed, not cut at the series' capacity.
struct TTraceFeatures {
    bool Failed = false; // the trace could not be read to its end; Failure says why
    QString Failure;
    int Samples = 0;
    int Max = 0, Min = 0; // meaningful when Samples > 0
    int PeakAbs = 0;      // the largest absolute value
    qint64 PeakPos = 0;   // 1-based position of its first occurrence

    int PeakToPeak() const { return Max - Min; }
    // b's samples after these (a trace and its continuation's trace).
    void Append(const TTraceFeatures &b)
    {
        if (b.Failed) {
            Failed = true;
            Failure = b.Failure;
        }
        if (b.Samples == 0)
            return;
        if (Samples == 0) {
            Max = b.Max;
            Min = b.Min;
            PeakAbs = b.PeakAbs;
            PeakPos = b.PeakPos;
        } else {
            if (b.Max > Max)
                Max = b.Max;
            if (b.Min < Min)
                Min = b.Min;
            if (b.PeakAbs > PeakAbs) {
                PeakAbs = b.PeakAbs;
                PeakPos = Samples + b.PeakPos;
            }
        }
        Samples += b.Samples;
    }
    void Add(int value)
    {
        ++Samples;
        if (Samples == 1 || value > Max)
            Max = value;
        if (Samples == 1 || value < Min)
            Min = value;
        const int a = value < 0 ? -value : value;
        if (Samples == 1 || a > PeakAbs) {
            PeakAbs = a;
            PeakPos = Samples;
        }
    }
};
