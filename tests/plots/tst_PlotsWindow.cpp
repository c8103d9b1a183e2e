#include "TestSupport.h"
#include "eventlog/EventList.h"
#include "plots/PlotsWindow.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QTest>

// View, Plots: each kind of a loaded log, and its exports.
class tst_PlotsWindow : public QObject {
    Q_OBJECT
private slots:
    void eachKindExported_data();
    void eachKindExported();
};

void tst_PlotsWindow::eachKindExported_data()
{
    QTest::addColumn<int>("kind");
    for (const QString &name : PlotKindNames()) {
        TPlotKind k;
        QVERIFY(ParsePlotKind(name, k));
        QTest::newRow(qPrintable(name)) << int(k);
    }
}

void tst_PlotsWindow::eachKindExported()
{
    QFETCH(int, kind);
    TestFiles files;
    const QString log = files.Path(QStringLiteral("sample.lg2"));
    QVERIFY(QFile::copy(QStringLiteral(VARLUNE_SAMPLES "/sample.lg2"), log));
    TEventList list;
    list.LoadFromFile(log);
    QVERIFY(list.Count() > 100);
    TfPlots w;
    w.ShowLog(&list, {});
    w.SetKind(TPlotKind(kind));
    w.resize(900, 600);
    w.show();
    auto *view = w.findChild<QChartView *>(QStringLiteral("chartPlot"));
    QVERIFY(view && view->chart());
    QVERIFY(!view->chart()->series().isEmpty());
    QVERIFY(view->chart()->title().startsWith(PlotKindTitle(TPlotKind(kind))));
    // The figures exported are those of varlune-cli plot of the same log.
    const QString csv = files.Path(QStringLiteral("w.csv")), cliCsv = files.Path(QStringLiteral("cli.csv"));
    w.ExportTo(TfPlots::TExport::Csv, csv);
    const CliResult r = RunCli({QStringLiteral("plot"), PlotKindName(TPlotKind(kind)), log,
                                files.Path(QStringLiteral("cli.png")), QStringLiteral("--csv"), cliCsv});
    QCOMPARE(r.Status, 0);
    QCOMPARE(ReadAll(csv), ReadAll(cliCsv));
    // Pictures of the chart's size.
    const QString png = files.Path(QStringLiteral("w.png")), svg = files.Path(QStringLiteral("w.svg"));
    w.ExportTo(TfPlots::TExport::Png, png);
    QImage img(png);
    QCOMPARE(img.size(), view->chart()->size().toSize());
    w.ExportTo(TfPlots::TExport::Svg, svg);
    QVERIFY(ReadAll(svg).contains("</svg>"));
    // The exports say when they cannot be written.
    QVERIFY_THROWS_EXCEPTION(Exception, w.ExportTo(TfPlots::TExport::Png, files.Path(QStringLiteral("no/such/x.png"))));
}

QTEST_MAIN(tst_PlotsWindow)
#include "tst_PlotsWindow.moc"
