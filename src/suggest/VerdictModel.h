#pragma once

#include "TraceShape.h"
#include "review/ReviewFile.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

// What the model says of one record: up, down or not-fish, and how sure it is (the
// probability of that class, 0 to 1).
struct TSuggestion {
    TVerdict Verdict = TVerdict::None; // None: no model
    float Confidence = 0;
};

// One verdict to learn from: the record's shape and the reviewer's call (up, down or
// not-fish; unsure verdicts are left out by the caller).
struct TTrainingRow {
    TTraceShape Shape;
    TVerdict Verdict = TVerdict::None;
};

// A gradient-boosted classifier of record shapes, learned from a reviewer's verdicts. It
// is seeded and trained on one thread, so the same verdicts in the same order give the
// same model, byte for byte, and the same suggestions. Its file is XGBoost's own JSON,
// which Python's xgboost loads as it is. Every failure throws Exception.
class TVerdictModel {
public:
    static constexpr int MinVerdicts = 20;
    // What a model file names as its features, so that one made for others is refused.
    static constexpr const char *FeatureSet = "varlune-trace-shape-1";
    // Larger model files are refused (a model of many thousand verdicts is some 500 KB).
    static constexpr qint64 MaxFileBytes = qint64(64) << 20;

    TVerdictModel();
    ~TVerdictModel();
    TVerdictModel(TVerdictModel &&other) noexcept;
    TVerdictModel &operator=(TVerdictModel &&other) noexcept;
    TVerdictModel(const TVerdictModel &) = delete;
    TVerdictModel &operator=(const TVerdictModel &) = delete;

    bool IsEmpty() const { return FBooster == nullptr; }
    // Fewer than MinVerdicts rows, or only one kind of verdict among them: refused, with a
    // message that says so.
    void Train(const std::vector<TTrainingRow> &rows);
    // The verdicts it was learned from.
    int Verdicts() const { return FVerdicts; }

    QByteArray Json() const;
    void FromJson(const QByteArray &json, const QString &name);
    void Save(const QString &path) const; // replaced whole, as every output is
    void Load(const QString &path);

    // The suggestion for each of n shapes, into out (n of them).
    void Predict(const TTraceShape *shapes, size_t n, TSuggestion *out) const;

    // The agreement of a 5-fold cross-validation and its confusion table: Confusion[v][s]
    // counts verdicts v (0 up, 1 down, 2 not-fish) suggested as s. Folds are drawn with a
    // fixed seed.
    struct TReport {
        int Verdicts = 0, Agreed = 0;
        std::array<std::array<int, 3>, 3> Confusion{};
        double Agreement() const { return Verdicts ? double(Agreed) / Verdicts : 0; }
    };
    static TReport CrossValidate(const std::vector<TTrainingRow> &rows, int folds = 5);

    // 0, 1, 2 for up, down, not-fish; -1 for any other verdict.
    static int ClassOf(TVerdict v);
    static TVerdict VerdictOf(int c);

private:
    void PredictRows(const TTraceShape *shapes, size_t n, TSuggestion *out) const;
    void *FBooster = nullptr;
    int FVerdicts = 0;
};
