#include "VerdictModel.h"

#include "platform/Exception.h"
#include "platform/OutputFile.h"
#include "platform/RegularFile.h"

#include <QIODevice>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>
#include <xgboost/c_api.h>

namespace {
constexpr int Classes = 3;
constexpr int Rounds = 40;

void Check(int status, const char *what)
{
    if (status != 0)
        throw Exception(QStringLiteral("the model cannot %1: %2")
                            .arg(QLatin1String(what), QString::fromUtf8(XGBGetLastError()).trimmed()));
}

void Quiet()
{
    static std::once_flag once;
    std::call_once(once, [] { XGBSetGlobalConfig("{\"verbosity\": 0}"); });
}

std::vector<float> Matrix(const TTraceShape *shapes, size_t n)
{
    std::vector<float> x(n * TTraceShape::Count);
    for (size_t i = 0; i < n; ++i)
        for (int f = 0; f < TTraceShape::Count; ++f)
            x[i * TTraceShape::Count + size_t(f)] = shapes[i].At(f);
    return x;
}

struct TMatrix {
    DMatrixHandle H = nullptr;
    ~TMatrix() { XGDMatrixFree(H); }
};

// Trains on rows (at least two kinds of verdict) into a new booster.
BoosterHandle TrainBooster(const std::vector<TTrainingRow> &rows)
{
    Quiet();
    std::vector<TTraceShape> shapes;
    std::vector<float> labels;
    shapes.reserve(rows.size());
    for (const TTrainingRow &r : rows) {
        shapes.push_back(r.Shape);
        labels.push_back(float(TVerdictModel::ClassOf(r.Verdict)));
    }
    const std::vector<float> x = Matrix(shapes.data(), shapes.size());
    TMatrix m;
    Check(XGDMatrixCreateFromMat(x.data(), bst_ulong(rows.size()), TTraceShape::Count, NAN, &m.H), "take the verdicts");
    Check(XGDMatrixSetFloatInfo(m.H, "label", labels.data(), bst_ulong(labels.size())), "take the verdicts");
    BoosterHandle b = nullptr;
    Check(XGBoosterCreate(&m.H, 1, &b), "be made");
    try {
        // One thread and a fixed seed: the same verdicts make the same trees.
        const char *const params[][2] = {{"objective", "multi:softprob"}, {"num_class", "3"}, {"max_depth", "2"},
                                         {"eta", "0.3"},    {"tree_method", "exact"},
                                         {"nthread", "1"},  {"seed", "28"},
                                         {"verbosity", "0"}};
        for (const auto &p : params)
            Check(XGBoosterSetParam(b, p[0], p[1]), "be set up");

        std::vector<QByteArray> names;
        std::vector<const char *> pointers;
        for (int f = 0; f < TTraceShape::Count; ++f)
            names.push_back(TTraceShape::Name(f));
        for (const QByteArray &n : names)
            pointers.push_back(n.constData());
        Check(XGBoosterSetStrFeatureInfo(b, "feature_name", pointers.data(), bst_ulong(pointers.size())),
              "name its features");
        for (int i = 0; i < Rounds; ++i)
            Check(XGBoosterUpdateOneIter(b, i, m.H), "learn");
        Check(XGBoosterSetAttr(b, "varlune_features", TVerdictModel::FeatureSet), "be labelled");
        Check(XGBoosterSetAttr(b, "varlune_verdicts", QByteArray::number(qint64(rows.size())).constData()),
              "be labelled");
    } catch (...) {
        XGBoosterFree(b);
        throw;
    }
    return b;
}

void Kinds(const std::vector<TTrainingRow> &rows)
{
    int seen[Classes] = {};
    for (const TTrainingRow &r : rows) {
        const int c = TVerdictModel::ClassOf(r.Verdict);
        if (c < 0)
            throw Exception(QStringLiteral("only up, down and not-fish verdicts can be learned from"));
        seen[c] = 1;
    }
    if (seen[0] + seen[1] + seen[2] < 2)
        throw Exception(QStringLiteral("all %1 verdicts are %2: a model needs at least two kinds of verdict")
                            .arg(rows.size())
                            .arg(VerdictText(rows.front().Verdict)));
}
} // namespace

int TVerdictModel::ClassOf(TVerdict v)
{
    switch (v) {
    case TVerdict::Up:
        return 0;
    case TVerdict::Down:
        return 1;
    case TVerdict::NotFish:
        return 2;
    default:
        return -1;
    }
}

TVerdict TVerdictModel::VerdictOf(int c)
{
    return c == 0 ? TVerdict::Up : c == 1 ? TVerdict::Down : TVerdict::NotFish;
}

TVerdictModel::TVerdictModel() = default;
TVerdictModel::~TVerdictModel()
{
    if (FBooster)
        XGBoosterFree(FBooster);
}
TVerdictModel::TVerdictModel(TVerdictModel &&other) noexcept : FBooster(other.FBooster), FVerdicts(other.FVerdicts)
{
    other.FBooster = nullptr;
}
TVerdictModel &TVerdictModel::operator=(TVerdictModel &&other) noexcept
{
    std::swap(FBooster, other.FBooster);
    std::swap(FVerdicts, other.FVerdicts);
    return *this;
}

void TVerdictModel::Train(const std::vector<TTrainingRow> &rows)
{
    if (int(rows.size()) < MinVerdicts)
        throw Exception(QStringLiteral("%1 verdicts of up, down or not-fish: a model needs at least %2")
                            .arg(rows.size())
                            .arg(MinVerdicts));
    Kinds(rows);
    BoosterHandle b = TrainBooster(rows);
    if (FBooster)
        XGBoosterFree(FBooster);
    FBooster = b;
    FVerdicts = int(rows.size());
}

QByteArray TVerdictModel::Json() const
{
    if (!FBooster)
        throw Exception(QStringLiteral("there is no model"));
    bst_ulong len = 0;
    const char *bytes = nullptr;
    Check(XGBoosterSaveModelToBuffer(FBooster, "{\"format\": \"json\"}", &len, &bytes), "be written");
    return QByteArray(bytes, qsizetype(len));
}

void TVerdictModel::FromJson(const QByteArray &json, const QString &name)
{
    Quiet();
    if (!json.trimmed().startsWith('{'))
        throw Exception(QStringLiteral("%1 is not a model in JSON").arg(name));
    BoosterHandle b = nullptr;
    Check(XGBoosterCreate(nullptr, 0, &b), "be made");
    try {
        if (XGBoosterLoadModelFromBuffer(b, json.constData(), bst_ulong(json.size())) != 0)
            throw Exception(QStringLiteral("%1 is not a model that can be read: %2")
                                .arg(name, QString::fromUtf8(XGBGetLastError()).trimmed()));
        const char *features = nullptr, *verdicts = nullptr;
        int ok = 0;
        Check(XGBoosterGetAttr(b, "varlune_features", &features, &ok), "be read");
        if (!ok || QByteArray(features) != FeatureSet)
            throw Exception(QStringLiteral("%1 is a model of other features, not of these traces' shapes").arg(name));
        Check(XGBoosterGetAttr(b, "varlune_verdicts", &verdicts, &ok), "be read");
        FVerdicts = ok ? QByteArray(verdicts).toInt() : 0;
    } catch (...) {
        XGBoosterFree(b);
        throw;
    }
    if (FBooster)
        XGBoosterFree(FBooster);
    FBooster = b;
}

void TVerdictModel::Save(const QString &path) const
{
    const QByteArray json = Json();
    WriteOutputFile(path, [&json, &path](QIODevice &out) {
        if (out.write(json) != json.size())
            throw Exception(QStringLiteral("write error: %1: %2").arg(path, out.errorString()));
    });
}

void TVerdictModel::Load(const QString &path)
{
    QByteArray json;
    QString failure;
    switch (ReadRegularFile(path, MaxFileBytes, json, failure)) {
    case TRegularRead::Read:
        break;
    case TRegularRead::Missing:
        throw Exception(QStringLiteral("cannot read %1: no such file").arg(path));
    default:
        throw Exception(failure);
    }
    FromJson(json, path);
}

void TVerdictModel::Predict(const TTraceShape *shapes, size_t n, TSuggestion *out) const
{
    if (!FBooster)
        throw Exception(QStringLiteral("there is no model"));
    // Each thread of ours applies the model to its share of the rows on one thread of the
    // library's: the library's own threads would wait for each other on every batch.
    Check(XGBoosterSetParam(FBooster, "nthread", "1"), "be set up");
    constexpr size_t Batch = 8192;
    const size_t batches = (n + Batch - 1) / Batch;
    const size_t threads = std::min<size_t>(batches, size_t(std::clamp(QThread::idealThreadCount(), 1, 4)));
    if (threads <= 1) {
        PredictRows(shapes, n, out);
        return;
    }
    std::vector<std::future<void>> running;
    const size_t share = (batches + threads - 1) / threads * Batch;
    for (size_t from = 0; from < n; from += share) {
        const size_t rows = std::min(share, n - from);
        running.push_back(std::async(std::launch::async, [this, shapes, out, from, rows] {
            PredictRows(shapes + from, rows, out + from);
        }));
    }
    for (auto &r : running)
        r.get(); // rethrows a thread's failure
}

void TVerdictModel::PredictRows(const TTraceShape *shapes, size_t n, TSuggestion *out) const
{
    TMatrix proxy;
    Check(XGProxyDMatrixCreate(&proxy.H), "be applied");
    constexpr size_t Batch = 8192;
    for (size_t from = 0; from < n; from += Batch) {
        const size_t rows = std::min(Batch, n - from);
        const std::vector<float> x = Matrix(shapes + from, rows);
        const QByteArray array = QByteArrayLiteral("{\"data\": [") + QByteArray::number(quintptr(x.data())) +
                                 QByteArrayLiteral(", true], \"shape\": [") + QByteArray::number(qulonglong(rows)) +
                                 QByteArrayLiteral(", ") + QByteArray::number(int(TTraceShape::Count)) +
                                 QByteArrayLiteral("], \"typestr\": \"<f4\", \"version\": 3}");
        const bst_ulong *shape = nullptr;
        bst_ulong dims = 0;
        const float *p = nullptr;
        Check(XGBoosterPredictFromDense(FBooster, array.constData(),
                                        "{\"type\": 0, \"training\": false, \"iteration_begin\": 0, "
                                        "\"iteration_end\": 0, \"strict_shape\": true, \"cache_id\": 0, "
                                        "\"missing\": NaN}",
                                        proxy.H, &shape, &dims, &p),
              "be applied");
        if (dims != 2 || shape[0] != rows || shape[1] != Classes)
            throw Exception(QStringLiteral("the model does not give three classes"));
        for (size_t i = 0; i < rows; ++i) {
            const float *q = p + i * Classes;
            const int best = int(std::max_element(q, q + Classes) - q);
            out[from + i] = TSuggestion{VerdictOf(best), q[best]};
        }
    }
}

TVerdictModel::TReport TVerdictModel::CrossValidate(const std::vector<TTrainingRow> &rows, int folds)
{
    if (int(rows.size()) < MinVerdicts)
        throw Exception(QStringLiteral("%1 verdicts of up, down or not-fish: a model needs at least %2")
                            .arg(rows.size())
                            .arg(MinVerdicts));
    Kinds(rows);
    // A seeded shuffle (splitmix64), so that the folds are the same on every run.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    quint64 state = 28;
    for (size_t i = order.size(); i > 1; --i) {
        quint64 z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::swap(order[i - 1], order[size_t(z % i)]);
    }
    TReport report;
    for (int f = 0; f < folds; ++f) {
        std::vector<TTrainingRow> train;
        std::vector<TTraceShape> test;
        std::vector<TVerdict> truth;
        for (size_t i = 0; i < order.size(); ++i) {
            const TTrainingRow &r = rows[order[i]];
            if (int(i % size_t(folds)) == f) {
                test.push_back(r.Shape);
                truth.push_back(r.Verdict);
            } else {
                train.push_back(r);
            }
        }
        if (test.empty())
            continue;
        TVerdictModel m;
        try {
            Kinds(train);
        } catch (const Exception &) {
            // A fold that leaves one kind to learn from suggests that kind everywhere.
            for (size_t i = 0; i < test.size(); ++i) {
                const int v = ClassOf(truth[i]), s = ClassOf(train.front().Verdict);
                ++report.Confusion[size_t(v)][size_t(s)];
                report.Agreed += v == s;
                ++report.Verdicts;
            }
            continue;
        }
        m.FBooster = TrainBooster(train);
        std::vector<TSuggestion> s(test.size());
        m.Predict(test.data(), test.size(), s.data());
        for (size_t i = 0; i < test.size(); ++i) {
            const int v = ClassOf(truth[i]), c = ClassOf(s[i].Verdict);
            ++report.Confusion[size_t(v)][size_t(c)];
            report.Agreed += v == c;
            ++report.Verdicts;
        }
    }
    return report;
}
