#include "drawing/PagePrint.h"
#include "drawing/RecordPicture.h"
#include "platform/Printer.h"
#include "viewer/GraphImage.h"

#include "TestSupport.h"
#include "support/ViewerFixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

// The drawing library without a window draws what the viewer's picture widget shows, and
// prints its pages alone.
class tst_Drawing : public QObject {
    Q_OBJECT
private slots:
    void headlessMatchesWidget_data();
    void headlessMatchesWidget();
    void cancelledJobDrawsNothing();
};

namespace {
// A short record, one long enough to scroll, and one continued by a second event.
QByteArray DrawingLog()
{
    QList<QByteArray> l = LogLines({Fish(1, Ramp(60, -50, 2)), Fish(3, Ramp(900, -120, 1))});
    l << StartRecord("01/03/25 11:00:01", 2, 'U') << DataLines(2, Ramp(80, 20, -1));
    l << StartRecord("01/03/25 11:00:05", 2, 'U') << DataLines(2, Ramp(70, -30, 1)) << "F 2";
    return CrLf(l);
}
} // namespace

void tst_Drawing::headlessMatchesWidget_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<double>("zoom"); // 0: the whole trace in the box
    QTest::newRow("short, fixed scale") << 0 << QSize(400, 300) << 1.0;
    QTest::newRow("long, fixed scale") << 1 << QSize(800, 300) << 1.0;
    QTest::newRow("long, whole trace") << 1 << QSize(800, 300) << 0.0;
    QTest::newRow("long, zoomed in") << 1 << QSize(532, 200) << 3.0;
    QTest::newRow("continued, whole trace") << 2 << QSize(1200, 400) << 0.0;
}

void tst_Drawing::headlessMatchesWidget()
{
    QFETCH(int, record);
    QFETCH(QSize, box);
    QFETCH(double, zoom);
    TestFiles files;
    const QString log = files.Write(QStringLiteral("draw.lg2"), DrawingLog());

    TRecordPicture headless;
    headless.List.LoadFromFile(log);
    QVERIFY(headless.List.Count() > record);
    headless.Picture.SetBoxSize(box);
    headless.ShowRecord(record);

    // The viewer's picture in a scroll box of the same size, over the same list.
    QScrollArea scroll;
    scroll.setFrameShape(QFrame::NoFrame);
    auto *image = new TGraphImage(&headless.List);
    scroll.setWidget(image);
    scroll.resize(box);
    std::array<TDataSeries, 4> series;
    for (int n = 1; n <= 4; ++n)
        image->SetSeries(n, &series[size_t(n - 1)]);
    LoadRecordSeries(headless.List, record, {&series[0], &series[1], &series[2], &series[3]});

    for (TGraphPicture *p : {static_cast<TGraphPicture *>(image), &headless.Picture}) {
        p->Redraw();
        if (zoom != 1.0) {
            p->SetZoom(zoom == 0.0 ? p->MinZoom() : zoom);
            p->Redraw();
        }
        p->SetCursor(30, 0);
    }
    QCOMPARE(headless.Picture.PictureSize(), image->size());
    QCOMPARE(headless.Picture.VisibleRect(), image->VisibleRect());
    const QImage shown = image->Picture();
    QVERIFY(!shown.isNull());
    QCOMPARE(headless.Picture.Picture(), shown);
}

void tst_Drawing::cancelledJobDrawsNothing()
{
    // Without a window nothing asks where the pages go: a job with neither a printer nor
    // a file does not start, and no record is drawn.
    TPrinter printer;
    if (!printer.NeedsOutputFile())
        QSKIP("a printer is installed: jobs go there");
    const TPrintFileChooser previous = SetPrintFileChooser(nullptr);
    TPageGrid grid;
    grid.SetFormat(printer, 3, 7, TPrinter::Orientation::Portrait);
    grid.PrepareJob(printer);
    int drawn = 0;
    const bool printed = grid.Print(printer, {0, 1, 2}, [&drawn](int, const TPageCell &) { ++drawn; });
    SetPrintFileChooser(previous);
    QVERIFY(!printed);
    QCOMPARE(drawn, 0);
    QVERIFY(!printer.Printing());
}

QTEST_MAIN(tst_Drawing)
#include "tst_Drawing.moc"
