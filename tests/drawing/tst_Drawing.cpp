#include "drawing/PagePrint.h"
#include "drawing/RecordPicture.h"
#include "platform/Printer.h"
#include "viewer/GraphImage.h"

#include "TestSupport.h"
#include "support/ViewerFixture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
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
    void cellCaptionsAndFit_data();
    void cellCaptionsAndFit();
    void captionsOfShortPiecesHeldApart();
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

void tst_Drawing::cellCaptionsAndFit_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("fit");
    for (int samples : {1, 2, 20, 400})
        for (bool fit : {false, true})
            QTest::addRow("%d samples%s", samples, fit ? ", fit" : "") << samples << fit;
}

void tst_Drawing::cellCaptionsAndFit()
{
    QFETCH(int, samples);
    QFETCH(bool, fit);
    TestFiles files;
    const QString log = files.Write(QStringLiteral("cells.lg2"), CrLf(LogLines({Fish(1, Ramp(samples, -60, 1))})));
    TRecordPicture r;
    r.List.LoadFromFile(log);
    r.ShowRecord(0);
    r.Picture.RecordMark = [](int, QString &text, QColor &colour) {
        text = QStringLiteral("Reviewed: Not fish");
        colour = Qt::darkRed;
        return true;
    };
    r.Picture.Redraw();
    // Three neighbouring cells of a 3x7 portrait page at 300 dpi, as the page grid lays them.
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(int(300 / 0.0254));
    device.setDotsPerMeterY(int(300 / 0.0254));
    const int px = 2400 / 3, py = 3300 / 7, gap = 10;
    QList<QRect> drawn; // every caption and mark of every cell
    for (const QPoint cell : {QPoint(0, 0), QPoint(px, 0), QPoint(0, py)}) {
        const QRect area(cell, QSize(px - gap, py - gap));
        r.Picture.SetPrintRect(area.left(), area.top(), area.width(), area.height());
        r.Picture.SetPrintFit(fit);
        const TGraphPaintParams g = r.Picture.PaperParams(device);
        const QFontMetrics fm(g.Font, &device);
        const TCaptionLayout layout = LayoutCaptions(g, fm);
        // The record's caption, whole, and its verdict, inside the cell, apart.
        QCOMPARE(layout.Captions.size(), 1);
        const TCaption &c = layout.Captions[0];
        QCOMPARE(c.Line1, g.Traces[0].Pieces[0].Line1);
        QCOMPARE(c.Line2, g.Traces[0].Pieces[0].Line2);
        QCOMPARE(layout.Marks.size(), 1);
        const QRect mark = layout.Marks[0];
        QVERIFY(!mark.isEmpty());
        QVERIFY2(area.contains(c.Block), qPrintable(QStringLiteral("%1 %2").arg(c.Block.left()).arg(c.Block.right())));
        QVERIFY(area.contains(mark));
        QVERIFY(!mark.intersects(c.Block));
        for (const QRect &other : drawn) {
            QVERIFY(!other.intersects(c.Block));
            QVERIFY(!other.intersects(mark));
        }
        drawn << c.Block << mark;
        // The trace starts right of the level scale, which is inside the cell.
        const QRect scale = LevelScaleRect(g, fm);
        QVERIFY(area.contains(scale));
        const TGraphPaintParams::Trace &t = g.Traces[0];
        const int firstX = g.PosToX(t.StartIndex + 1);
        QVERIFY2(firstX > scale.right(), qPrintable(QStringLiteral("%1 vs %2").arg(firstX).arg(scale.right())));
        QVERIFY(!c.Block.intersects(scale) && !mark.intersects(scale));
        // Fitted, the last sample is at the right edge, however short the trace; at the
        // fixed scale 100 samples fill the width.
        const int lastX = g.PosToX(t.StartIndex + std::min(samples, g.LastPaperPos()));
        const int width = g.Area.width();
        if (fit && samples > 1) {
            QCOMPARE(firstX, g.Area.left());
            QVERIFY2(lastX <= g.Area.right() && lastX >= g.Area.right() - width / 100,
                     qPrintable(QStringLiteral("%1 of %2..%3").arg(lastX).arg(g.Area.left()).arg(g.Area.right())));
        } else {
            const int expected = g.Area.left() + (std::min(samples, 100) - 1) * width / 100;
            QVERIFY(qAbs(lastX - expected) <= 1);
        }
    }
    // On screen (render --fit), the same: the whole trace across the box, no scroll bar.
    if (fit && samples > 1) {
        const QSize box(600, 250);
        r.Picture.SetBoxSize(box);
        r.Picture.Redraw();
        r.Picture.SetZoom(r.Picture.FitZoom());
        r.Picture.Redraw();
        QCOMPARE(r.Picture.PictureSize(), box);
        const int lastX = r.Picture.PosToX(samples);
        QVERIFY2(lastX <= box.width() - 1 && lastX >= box.width() - 1 - box.width() / 100,
                 qPrintable(QString::number(lastX)));
    }
}

void tst_Drawing::captionsOfShortPiecesHeldApart()
{
    // A trace of eight pieces of two samples each in a narrow cell: the captions are held
    // apart and inside the cell, shortened at its right edge, and the first is whole.
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(int(300 / 0.0254));
    device.setDotsPerMeterY(int(300 / 0.0254));
    for (int width : {790, 560}) {
        TGraphPaintParams g;
        g.Paper = true;
        g.Area = QRect(50, 40, width, 460);
        g.LeftMargin = 40;
        g.ScaleWidth = width;
        g.DisplayPoints = 16;
        g.Font = GraphCanvasFont(300);
        TGraphPaintParams::Trace t;
        for (int i = 0; i < 8; ++i) {
            TLabelPiece piece;
            piece.Start = 2 * i;
            piece.SampleCount = 2;
            piece.Line1 = QStringLiteral("01/03/25 10:00:%1 Rec:%2").arg(10 + i).arg(i + 1);
            piece.Line2 = QStringLiteral("Ch1 Up Fish");
            t.Pieces << piece;
        }
        t.Mark = QStringLiteral("Reviewed: Up");
        g.Traces = {t};
        const QFontMetrics fm(g.Font, &device);
        const TCaptionLayout layout = LayoutCaptions(g, fm);
        QVERIFY(!layout.Captions.isEmpty());
        QCOMPARE(layout.Captions[0].Line1, t.Pieces[0].Line1);
        for (qsizetype i = 0; i < layout.Captions.size(); ++i) {
            const TCaption &c = layout.Captions[i];
            QVERIFY(g.Area.contains(c.Block));
            QVERIFY(fm.horizontalAdvance(c.Line1) <= c.Block.width());
            QVERIFY(c.Line1 == t.Pieces[c.Piece].Line1 || c.Line1.endsWith(QChar(0x2026)));
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY2(!c.Block.intersects(layout.Captions[j].Block),
                         qPrintable(QStringLiteral("%1 and %2 at width %3").arg(i).arg(j).arg(width)));
            QVERIFY(!c.Block.intersects(layout.Marks[0]));
        }
        QVERIFY(g.Area.contains(layout.Marks[0]));
    }
}

QTEST_MAIN(tst_Drawing)
#include "tst_Drawing.moc"
