#include "LogGenerator.h"
#include "TestSupport.h"
#include "eventlog/EventList.h"
#include "eventlog/TraceFeatures.h"
#include "platform/Exception.h"
#include "suggest/ShapeStream.h"
#include "suggest/VerdictModel.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <vector>

namespace {
// A trace of a kind the model must tell apart: 0 a fish going up (positive lobe first),
// 1 down, 2 a spike or (slow) weed, as chosen by the case.
TTraceShape Made(QRandomGenerator &r, int kind, bool weed)
{
    std::vector<signed char> s;
    const int n = kind == 2 ? (weed ? 300 + int(r.bounded(200)) : 1 + int(r.bounded(5))) : 30 + int(r.bounded(60));
    const double a = kind == 2 ? 20 + r.bounded(40) : 40 + r.bounded(80);
    for (int i = 0; i < n; ++i) {
        const double x = n > 1 ? double(i) / (n - 1) : 0.5;
        double v = kind == 2 && !weed ? a : a * std::sin(2 * M_PI * x);
        if (kind == 1)
            v = -v;
        if (kind == 2 && weed)
            v = a * std::sin(M_PI * x);
        s.push_back(static_cast<signed char>(std::lround(v + r.bounded(6) - 3)));
    }
    // The counter calls every one a fish going up: only the shape tells them apart.
    return TTraceShape::Of(s.data(), int(s.size()), "S 01/02/03 04:05:06 100 1 U 010", 1, 0);
}

std::vector<TTrainingRow> Rows(int count, quint32 seed, bool weed, int kinds = 3)
{
    QRandomGenerator r(seed);
    std::vector<TTrainingRow> rows;
    for (int i = 0; i < count; ++i) {
        const int k = i % kinds;
        rows.push_back({Made(r, k, weed), TVerdictModel::VerdictOf(k)});
    }
    return rows;
}

QString Message(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}
} // namespace

class tst_VerdictModel : public QObject {
    Q_OBJECT
private slots:
    void shapeOfKnownTraces_data();
    void shapeOfKnownTraces();
    void separableCases_data();
    void separableCases();
    void sameVerdictsSameModel();
    void refusals_data();
    void refusals();
    void savedAndLoaded();
    void modelFilesRefused_data();
    void modelFilesRefused();
    void streamAgreesWithFeatureScan();
};

void tst_VerdictModel::shapeOfKnownTraces_data()
{
    QTest::addColumn<QList<int>>("samples");
    QTest::addColumn<int>("firstLobe");
    QTest::addColumn<int>("crossings");
    QTest::addColumn<int>("peak");
    QTest::addColumn<int>("gap");
    QTest::newRow("up") << QList<int>{0, 50, 100, 50, 0, -50, -100, -50, 0} << 1 << 1 << 100 << 4;
    QTest::newRow("down") << QList<int>{0, -50, -100, -50, 0, 50, 100, 50, 0} << -1 << 1 << 100 << 4;
    QTest::newRow("three waves") << QList<int>{60, -60, 60, -60, 60, -60} << 1 << 5 << 60 << 1;
    QTest::newRow("noise within a quarter") << QList<int>{100, 20, -20, 20, -20, 100} << 1 << 0 << 100 << 2;
    QTest::newRow("one sample") << QList<int>{-7} << 1 << 0 << 7 << 0;
    QTest::newRow("flat") << QList<int>{0, 0, 0} << 1 << 0 << 0 << 0;
}

void tst_VerdictModel::shapeOfKnownTraces()
{
    QFETCH(QList<int>, samples);
    QFETCH(int, firstLobe);
    QFETCH(int, crossings);
    QFETCH(int, peak);
    QFETCH(int, gap);
    std::vector<signed char> s;
    for (int v : samples)
        s.push_back(static_cast<signed char>(v));
    const TTraceShape t = TTraceShape::Of(s.data(), int(s.size()), "S 01/02/03 04:05:06 123 2 D 045", 2, 1);
    QCOMPARE(t.At(TTraceShape::FirstLobe), float(peak ? firstLobe : 0));
    QCOMPARE(t.At(TTraceShape::ZeroCrossings), float(crossings));
    QCOMPARE(t.At(TTraceShape::Peak), float(peak));
    QCOMPARE(t.At(TTraceShape::PeakGapSamples), float(gap));
    QCOMPARE(t.At(TTraceShape::Samples), float(samples.size()));
    QCOMPARE(t.At(TTraceShape::StartPeak), 123.0f);
    QCOMPARE(t.At(TTraceShape::StartTime), 45.0f);
    QCOMPARE(t.At(TTraceShape::Channel), 2.0f);
    QCOMPARE(t.At(TTraceShape::Counter), 1.0f);
    // The resampled trace is scaled by the peak: within -1 to 1, reaching 1 at its peak.
    float largest = 0;
    for (int p = 0; p < TTraceShape::ResampledPoints; ++p) {
        QVERIFY(std::fabs(t.At(TTraceShape::Resampled + p)) <= 1.0f);
        largest = std::max(largest, std::fabs(t.At(TTraceShape::Resampled + p)));
    }
    if (peak > 0 && samples.size() <= TTraceShape::ResampledPoints)
        QCOMPARE(largest, 1.0f);
}

void tst_VerdictModel::separableCases_data()
{
    QTest::addColumn<bool>("weed");
    QTest::addColumn<int>("kinds");
    QTest::newRow("fish both ways and spikes") << false << 3;
    QTest::newRow("fish both ways and slow weed") << true << 3;
    QTest::newRow("up and down only") << false << 2;
}

// Cases a shape tells apart are told apart on traces the model never saw, and surely.
void tst_VerdictModel::separableCases()
{
    QFETCH(bool, weed);
    QFETCH(int, kinds);
    TVerdictModel m;
    m.Train(Rows(150, 1, weed, kinds));
    QCOMPARE(m.Verdicts(), 150);
    const std::vector<TTrainingRow> fresh = Rows(90, 2, weed, kinds);
    std::vector<TTraceShape> shapes;
    for (const TTrainingRow &r : fresh)
        shapes.push_back(r.Shape);
    std::vector<TSuggestion> s(shapes.size());
    m.Predict(shapes.data(), shapes.size(), s.data());
    for (size_t i = 0; i < s.size(); ++i) {
        QCOMPARE(s[i].Verdict, fresh[i].Verdict);
        QVERIFY2(s[i].Confidence > 0.8f && s[i].Confidence <= 1.0f, qPrintable(QString::number(s[i].Confidence)));
    }
    const TVerdictModel::TReport report = TVerdictModel::CrossValidate(Rows(150, 3, weed, kinds));
    // Each fold learns from four fifths: nearly every verdict agrees, and the table adds up.
    QCOMPARE(report.Verdicts, 150);
    QVERIFY2(report.Agreed >= 145, qPrintable(QString::number(report.Agreed)));
    int diagonal = 0, all = 0;
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c) {
            all += report.Confusion[size_t(v)][size_t(c)];
            diagonal += v == c ? report.Confusion[size_t(v)][size_t(c)] : 0;
        }
    QCOMPARE(all, 150);
    QCOMPARE(diagonal, report.Agreed);
    if (kinds == 2)
        QCOMPARE(report.Confusion[2], (std::array<int, 3>{0, 0, 0}));
}

void tst_VerdictModel::sameVerdictsSameModel()
{
    const std::vector<TTrainingRow> rows = Rows(200, 5, true);
    TVerdictModel a, b;
    a.Train(rows);
    b.Train(rows);
    QCOMPARE(a.Json(), b.Json());
    const std::vector<TTrainingRow> fresh = Rows(50, 6, true);
    std::vector<TTraceShape> shapes;
    for (const TTrainingRow &r : fresh)
        shapes.push_back(r.Shape);
    std::vector<TSuggestion> sa(shapes.size()), sb(shapes.size());
    a.Predict(shapes.data(), shapes.size(), sa.data());
    b.Predict(shapes.data(), shapes.size(), sb.data());
    for (size_t i = 0; i < sa.size(); ++i) {
        QCOMPARE(sa[i].Verdict, sb[i].Verdict);
        QCOMPARE(sa[i].Confidence, sb[i].Confidence);
    }
    const TVerdictModel::TReport ra = TVerdictModel::CrossValidate(rows), rb = TVerdictModel::CrossValidate(rows);
    QCOMPARE(ra.Agreed, rb.Agreed);
    QCOMPARE(ra.Confusion, rb.Confusion);
}

void tst_VerdictModel::refusals_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kinds");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << 0 << 3 << QStringLiteral("0 verdicts of up, down or not-fish: a model needs at least 20");
    QTest::newRow("19") << 19 << 3 << QStringLiteral("19 verdicts of up, down or not-fish: a model needs at least 20");
    QTest::newRow("one kind") << 40 << 1
                              << QStringLiteral("all 40 verdicts are up: a model needs at least two kinds of verdict");
}

void tst_VerdictModel::refusals()
{
    QFETCH(int, count);
    QFETCH(int, kinds);
    QFETCH(QString, message);
    const std::vector<TTrainingRow> rows = Rows(count, 7, false, kinds);
    TVerdictModel m;
    QCOMPARE(Message([&] { m.Train(rows); }), message);
    QVERIFY(m.IsEmpty());
    QCOMPARE(Message([&] { TVerdictModel::CrossValidate(rows); }), message);
    if (count >= 20)
        QCOMPARE(Message([&] { m.Train(Rows(20, 7, false, 3)); }), QString());
}

void tst_VerdictModel::savedAndLoaded()
{
    TestFiles files;
    const QString path = files.Path(QStringLiteral("m.json"));
    TVerdictModel m;
    m.Train(Rows(90, 8, true));
    m.Save(path);
    const QByteArray json = ReadAll(path);
    QCOMPARE(json, m.Json());
    QVERIFY(json.contains("\"varlune_features\""));
    QVERIFY(json.contains("\"first_lobe\""));
    TVerdictModel back;
    back.Load(path);
    QCOMPARE(back.Verdicts(), 90);
    QCOMPARE(back.Json(), json);
    const std::vector<TTrainingRow> fresh = Rows(30, 9, true);
    std::vector<TTraceShape> shapes;
    for (const TTrainingRow &r : fresh)
        shapes.push_back(r.Shape);
    std::vector<TSuggestion> a(shapes.size()), b(shapes.size());
    m.Predict(shapes.data(), shapes.size(), a.data());
    back.Predict(shapes.data(), shapes.size(), b.data());
    for (size_t i = 0; i < a.size(); ++i)
        QCOMPARE(a[i].Confidence, b[i].Confidence);
}

void tst_VerdictModel::modelFilesRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("starts");
    QTest::newRow("not JSON") << QByteArray("binary\x01\x02") << QStringLiteral("%1 is not a model in JSON");
    QTest::newRow("broken JSON") << QByteArray("{\"learner\": ") << QStringLiteral("%1 is not a model that can be read");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("%1 is not a model in JSON");
}

void tst_VerdictModel::modelFilesRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, starts);
    TestFiles files;
    const QString path = files.Write(QStringLiteral("m.json"), bytes);
    TVerdictModel m;
    QVERIFY(Message([&] { m.Load(path); }).startsWith(starts.arg(path)));
    QVERIFY(m.IsEmpty());

    // A model of XGBoost's own that names no features of ours.
    TVerdictModel ours;
    ours.Train(Rows(30, 10, false));
    QByteArray other = ours.Json();
    other.replace(TVerdictModel::FeatureSet, "someone-elses");
    QCOMPARE(Message([&] { m.FromJson(other, QStringLiteral("x.json")); }),
             QStringLiteral("x.json is a model of other features, not of these traces' shapes"));
    QCOMPARE(Message([&] { m.Load(files.Path(QStringLiteral("none.json"))); }),
             QStringLiteral("cannot read %1: no such file").arg(files.Path(QStringLiteral("none.json"))));
}

// The shapes' pass reads every trace as the feature scan does: continuations followed,
// records in order, the same samples (count, largest, smallest).
void tst_VerdictModel::streamAgreesWithFeatureScan()
{
    TestFiles files;
    const QString path = files.Path(QStringLiteral("gen.lg2"));
    TLogGenOptions o;
    o.Seed = 4;
    o.TargetEvents = 1500;
    o.MaxTrace = 400;
    GenerateLogFile(o, path.toStdString());
    ScriptedResponder boxes;
    TEventList list;
    list.LoadFromFile(path);
    const std::vector<TTraceFeatures> want = TTraceFeatureScan::ForList(list);
    TShapeStream stream;
    int seen = 0;
    stream.OnRecord = [&](const TShapedRecord &r) {
        QCOMPARE(r.Event.Index(), seen);
        const TTraceFeatures &f = want[size_t(seen)];
        QCOMPARE(r.Shape.At(TTraceShape::Samples), float(f.Samples));
        if (f.Samples > 0) {
            QCOMPARE(r.Shape.At(TTraceShape::Max), float(f.Max));
            QCOMPARE(r.Shape.At(TTraceShape::Min), float(f.Min));
            QCOMPARE(r.Shape.At(TTraceShape::Peak), float(f.PeakAbs));
        }
        QVERIFY(!r.Failure);
        ++seen;
    };
    QString failure;
    QVERIFY(stream.Run(path, failure));
    QCOMPARE(seen, list.Count());
    QVERIFY(boxes.Boxes().isEmpty());
}

QTEST_GUILESS_MAIN(tst_VerdictModel)
#include "tst_VerdictModel.moc"
