#include "support/GraphFixture.h"

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "platform/FormatSettings.h"
#include "viewer/GraphImage.h"
#include "drawing/GraphPaint.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QtMath>
#include <array>
#include <memory>

namespace {
const QRgb White = qRgb(255, 255, 255);
const QRgb Black = qRgb(0, 0, 0);

// A graph's picture in its scroll box with the graph's list and series.
struct Scene {
    TEventList List;
    std::array<TDataSeries, 4> Series;
    QScrollArea Box;
    TGraphImage *Image;

    explicit Scene(QSize box = QSize(400, 300))
    {
        Box.setFrameShape(QFrame::NoFrame);
        Image = new TGraphImage(&List);
        Box.setWidget(Image);
        Box.resize(box);
        for (int n = 1; n <= 4; ++n)
            Image->SetSeries(n, &Series[size_t(n - 1)]);
    }

    // Loads the log and shows record index as the graph does.
    void Show(const QString &file, int index)
    {
        List.LoadFromFile(file);
        LoadRecordSeries(List, index, {&Series[0], &Series[1], &Series[2], &Series[3]});
        Image->Redraw();
    }
};

QByteArray OneTrace(int channel, const QVector<int> &values)
{
    QList<QByteArray> lines{StartRecord("25/01/05 14:03:27", channel, 'U')};
    lines << DataLines(channel, values);
    lines << QByteArray("F ") + QByteArray::number(channel);
    return CrLf(lines);
}

// A chain: event 0 on channel 2 continued by event 1 before channel 2's finish record.
QByteArray Chain(int first, int second)
{
    QList<QByteArray> lines{StartRecord("25/01/05 14:03:27", 2, 'D')};
    lines << DataLines(2, Constant(first, 40));
    lines << StartRecord("25/01/05 14:03:29", 2, 'E');
    lines << DataLines(2, Constant(second, -40));
    lines << "F 2";
    return CrLf(lines);
}

QImage PaperPage(TGraphImage &image, QSize page, QRect printRect, int dpi = 300)
{
    QImage paper(page, QImage::Format_RGB32);
    paper.setDotsPerMeterX(int(dpi / 0.0254));
    paper.setDotsPerMeterY(int(dpi / 0.0254));
    paper.fill(White);
    image.SetPrintRect(printRect.left(), printRect.top(), printRect.width(), printRect.height());
    QPainter p(&paper);
    image.DrawToCanvas(p);
    return paper;
}
} // namespace

class tst_GraphImage : public QObject {
    Q_OBJECT
private slots:
    void mapping_data();
    void mapping();
    void xToPos_data();
    void xToPos();
    void fitSize_data();
    void fitSize();
    void timeLines();
    void timeLabelText();
    void setSeries();

    void blankWithoutSamples_data();
    void blankWithoutSamples();
    void pictureSize_data();
    void pictureSize();
    void timeAndLevelLines();
    void firstLabelAtLeftEdge();
    void labelBlocks();
    void labelTexts_data();
    void labelTexts();
    void labelsEndWhereTheTraceDoes();
    void traceColourAndWidth_data();
    void traceColourAndWidth();
    void exposedPartsMatchWholePicture();
    void labelCountsUnreadSegments();

    void cursorIsXor();
    void cursorScrollsIntoView();
    void cursorOnEmptyPicture();

    void paperConfinedToRectangle();
    void paperLeavesOutFirstLabelAndLongTrace();
    void paperKeepsScreen();
    void paperCentresLabelOfLongTraceInRectangle();
    void markHasItsOwnLine_data();
    void markHasItsOwnLine();
    void markOnCellPage();
    void axesBandAndLevelScale();
    void paperLevelScaleInMargin();
    void captionHeldInView();

private:
    TestFiles files;
};

void tst_GraphImage::mapping_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPoint>("point");
    QTest::newRow("127 at 1") << 1 << 127 << 0 << 0 << 400 << 256 << QPoint(0, 0);
    QTest::newRow("0 at 101") << 101 << 0 << 0 << 0 << 400 << 256 << QPoint(400, 127);
    QTest::newRow("-128 at 1") << 1 << -128 << 0 << 0 << 400 << 256 << QPoint(0, 255);
    QTest::newRow("truncates") << 2 << 126 << 0 << 0 << 333 << 300 << QPoint(3, 1);
    // Toward zero, also below zero: position 0 and value 128 lie just outside.
    QTest::newRow("negative toward zero") << 0 << 128 << 0 << 0 << 333 << 300 << QPoint(-3, -1);
    QTest::newRow("print rectangle") << 51 << -1 << 200 << 200 << 1000 << 512 << QPoint(700, 456);
    QTest::newRow("long trace in printer pixels") << 8000 << 0 << 0 << 0 << 9000 << 6000 << QPoint(719910, 2976);
}

void tst_GraphImage::mapping()
{
    QFETCH(int, pos);
    QFETCH(int, value);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QPoint, point);
    QCOMPARE(GraphMath::PosToX(pos, left, width), point.x());
    QCOMPARE(GraphMath::ValueToY(value, top, height), point.y());
}

void tst_GraphImage::xToPos_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("pos");
    QTest::newRow("0") << 0 << 400 << 1;
    QTest::newRow("3") << 3 << 400 << 1;
    QTest::newRow("4") << 4 << 400 << 2;
    QTest::newRow("399") << 399 << 400 << 100;
    QTest::newRow("400") << 400 << 400 << 101;
    QTest::newRow("narrow box") << 10 << 50 << 21;
    QTest::newRow("scrolled far") << 79999 << 1000 << 8000;
}

void tst_GraphImage::xToPos()
{
    QFETCH(int, x);
    QFETCH(int, box);
    QFETCH(int, pos);
    QCOMPARE(GraphMath::XToPos(x, box), pos);
    Scene s(QSize(box, 300));
    QCOMPARE(s.Image->XToPos(x), pos);
}

void tst_GraphImage::fitSize_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QSize>("size");
    QTest::newRow("none") << 0 << QSize(400, 300);
    QTest::newRow("50") << 50 << QSize(400, 300);
    QTest::newRow("99") << 99 << QSize(400, 300);
    QTest::newRow("100") << 100 << QSize(400, 284);
    QTest::newRow("250") << 250 << QSize(1000, 284);
    QTest::newRow("8000") << 8000 << QSize(32000, 284);
}

void tst_GraphImage::fitSize()
{
    QFETCH(int, points);
    QFETCH(QSize, size);
    QCOMPARE(GraphMath::FitSize(points, QSize(400, 300)), size);
}

void tst_GraphImage::timeLines()
{
    const QVector<int> expected{0, 12, 25, 38, 50, 62, 75, 88, 100, 112, 125, 138, 150};
    for (int k = 0; k < expected.size(); ++k)
        QCOMPARE(GraphMath::TimeLinePos(k), expected[k]);
}

void tst_GraphImage::timeLabelText()
{
    QCOMPARE(GraphMath::TimeLabelText(0.0, QLatin1Char('.')), QStringLiteral("0.0"));
    QCOMPARE(GraphMath::TimeLabelText(9.5, QLatin1Char(',')), QStringLiteral("9,5"));
    QCOMPARE(GraphMath::TimeLabelText(12.0, QLatin1Char('.')), QStringLiteral("12.0"));
}

void tst_GraphImage::setSeries()
{
    TGraphImage image;
    TDataSeries series;
    for (int n : {0, 5, -1}) {
        try {
            image.SetSeries(n, &series);
            QFAIL("no bounds error");
        } catch (const EBoundsError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Index %1 outwith bounds of 1 to 4").arg(n));
        }
    }
    QVERIFY(series.GraphColour() == (TColor{0, 0, 0}));
    const QList<TColor> colours{TColor{255, 0, 0}, TColor{0, 0, 255}, TColor{0, 128, 0}, TColor{255, 255, 0}};
    std::array<TDataSeries, 4> all;
    for (int n = 1; n <= 4; ++n) {
        image.SetSeries(n, &all[size_t(n - 1)]);
        QCOMPARE(image.Series(n), &all[size_t(n - 1)]);
        QVERIFY(all[size_t(n - 1)].GraphColour() == colours[n - 1]);
    }
}

void tst_GraphImage::blankWithoutSamples_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("before any record") << false;
    QTest::newRow("record without samples") << true;
}

void tst_GraphImage::blankWithoutSamples()
{
    QFETCH(bool, load);
    Scene s;
    if (load)
        s.Show(files.Write("empty.lg2", OneTrace(3, {})), 0);
    else
        s.Image->Redraw();
    const QImage pic = s.Image->Picture();
    QCOMPARE(pic.size(), QSize(400, 300));
    QCOMPARE(CountNot(pic, pic.rect(), White), 0);
}

void tst_GraphImage::pictureSize_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("size");
    QTest::newRow("50") << 50 << QSize(400, 300) << QSize(400, 300);
    QTest::newRow("100") << 100 << QSize(400, 300) << QSize(400, 284);
    QTest::newRow("250") << 250 << QSize(400, 300) << QSize(1000, 284);
    QTest::newRow("250 wide box") << 250 << QSize(1920, 400) << QSize(4800, 384);
}

void tst_GraphImage::pictureSize()
{
    QFETCH(int, samples);
    QFETCH(QSize, box);
    QFETCH(QSize, size);
    Scene s(box);
    s.Show(files.Write("size.lg2", OneTrace(1, Ramp(samples, -100, 1))), 0);
    QCOMPARE(s.Image->DisplayPoints(), samples);
    QCOMPARE(s.Image->size(), size);
    QCOMPARE(s.Image->Picture().size(), size);
}

void tst_GraphImage::timeAndLevelLines()
{
    // A 50-sample trace low in the left half leaves the right half to the grid.
    Scene s;
    s.Show(files.Write("grid.lg2", OneTrace(1, Constant(50, -120))), 0);
    const QImage pic = s.Image->Picture();
    const int h = pic.height();
    // Columns of the time lines 62, 75, 88: dotted, about half of the height black.
    for (int pos : {62, 75, 88}) {
        const int x = (pos - 1) * 400 / 100;
        const int dots = CountColour(pic, QRect(x, 0, 1, h * 3 / 4), Black);
        QVERIFY2(dots > h * 3 / 4 / 3 && dots < h * 3 / 4 * 2 / 3,
                 qPrintable(QStringLiteral("x %1: %2").arg(x).arg(dots)));
        // Between the lines only the level lines cross a column.
        QVERIFY(CountColour(pic, QRect(x + 6, 0, 1, h * 3 / 4), Black) <= 7);
    }
    // No line at 100 or beyond inside a 400-pixel picture of a 50-sample trace, and
    // none for t = 0: the left column holds only level-line dots.
    QVERIFY(CountColour(pic, QRect(0, 0, 1, h * 3 / 4), Black) <= 7);
    // Seven level lines: dotted at 96, 64, 32, -32, -64, -96; dashed (3 of 4 pixels) at 0.
    for (int v : {96, 64, 32, 0, -32, -64, -96}) {
        const int y = (127 - v) * h / 256;
        const int black = CountColour(pic, QRect(208, y, 192, 1), Black);
        if (v == 0)
            QVERIFY2(black > 192 * 2 / 3 && black < 192 * 5 / 6, qPrintable(QString::number(black)));
        else
            QVERIFY2(black > 192 / 3 && black < 192 * 2 / 3, qPrintable(QString::number(black)));
        QVERIFY(CountColour(pic, QRect(208, y + 3, 192, 1), Black) < 12);
    }
}

void tst_GraphImage::firstLabelAtLeftEdge()
{
    Scene s;
    s.Show(files.Write("label.lg2", OneTrace(1, Constant(50, 120))), 0);
    const QImage pic = s.Image->Picture();
    // The text "0.0" as the canvas writes it at x = 0 against the picture's bottom.
    const QFontMetrics fm(s.Image->font());
    const int top = pic.height() - fm.height() - 2;
    QImage expected(fm.horizontalAdvance(QStringLiteral("0.0")), fm.height(), QImage::Format_RGB32);
    expected.fill(White);
    {
        QPainter p(&expected);
        p.setFont(s.Image->font());
        p.drawText(0, fm.ascent(), QStringLiteral("0.0"));
    }
    QVERIFY(CountColour(expected, expected.rect(), Black) > 5);
    const QImage shown = pic.copy(QRect(0, top, expected.width(), expected.height()));
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), expected);
    // And the last label 3.5 stands centred on its line at position 88.
    const int x88 = 87 * 4;
    QVERIFY(CountColour(pic, QRect(x88 - 12, top, 10, fm.height()), Black) > 3);
    QVERIFY(CountColour(pic, QRect(x88 + 3, top, 10, fm.height()), Black) > 3);
    // 4.0 would stand at 396 pushed inside; it is not drawn for 50 samples.
    QCOMPARE(CountColour(pic, QRect(380, top, 20, fm.height()), Black), 0);
}

void tst_GraphImage::labelBlocks()
{
    // A chain of 60 and 40 samples: two label blocks, each centred over its own piece,
    // a quarter of the height below the top.
    Scene s;
    s.Show(files.Write("chain.lg2", Chain(60, 40)), 0);
    const QImage with = s.Image->Picture();
    s.Image->SetEventList(nullptr);
    s.Image->Redraw();
    const QImage without = s.Image->Picture();
    QCOMPARE(with.size(), QSize(400, 284));
    QRect inked;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                inked |= QRect(x, y, 1, 1);
    const QFontMetrics fm(s.Image->font());
    QVERIFY(!inked.isEmpty());
    // The grid is taken away a little around each block (pad), so the blocks stand on white.
    const int pad = std::max(1, fm.height() / 6);
    QVERIFY2(inked.top() >= 284 / 4 - pad && inked.top() <= 284 / 4 + 3, qPrintable(QString::number(inked.top())));
    QVERIFY(inked.bottom() < 284 / 4 + 2 * fm.height() + pad);
    // First piece spans positions 1 to 60 (x 0 to 236), the second 61 to 100 (240 to 396).
    const QString line1 = QStringLiteral("25/01/05 14:03:27 Rec:1");
    const int w1 = fm.horizontalAdvance(line1);
    const int left1 = (59 * 4 - w1) / 2;
    QVERIFY2(qAbs(inked.left() - left1) <= 2 + pad,
             qPrintable(QStringLiteral("%1 vs %2").arg(inked.left()).arg(left1)));
    const QString line2b = QStringLiteral("25/01/05 14:03:29 Rec:2");
    const int right2 = 60 * 4 + ((39 * 4) - fm.horizontalAdvance(line2b)) / 2 + fm.horizontalAdvance(line2b);
    QVERIFY2(qAbs(inked.right() - right2) <= 3 + pad,
             qPrintable(QStringLiteral("%1 vs %2").arg(inked.right()).arg(right2)));
}

void tst_GraphImage::labelTexts_data()
{
    QTest::addColumn<QChar>("dateSep");
    QTest::addColumn<QChar>("timeSep");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QStringList>("lines"); // line 1 and line 2 of each piece, in order
    // Event 0 on channel 2, event 1 on channel 1, event 2 continuing event 0's trace.
    QTest::newRow("chain") << QChar('/') << QChar(':') << 0
                           << QStringList{"25/01/05 14:03:27 Rec:1", "Ch2 Down Fish", "25/01/05 14:03:31 Rec:3",
                                          "Ch2   Event"};
    QTest::newRow("the continuation alone")
        << QChar('/') << QChar(':') << 2 << QStringList{"25/01/05 14:03:31 Rec:3", "Ch2   Event"};
    QTest::newRow("other event") << QChar('/') << QChar(':') << 1
                                 << QStringList{"25/01/05 14:03:29 Rec:2", "Ch1 Up Fish"};
    QTest::newRow("user's separators") << QChar('.') << QChar('-') << 0
                                       << QStringList{"25.01.05 14-03-27 Rec:1", "Ch2 Down Fish",
                                                      "25.01.05 14-03-31 Rec:3", "Ch2   Event"};
}

// A start record of the channel that the load could not read ends the trace: the blocks
// stop there too, though the list links the event to the next one of its channel.
void tst_GraphImage::labelsEndWhereTheTraceDoes()
{
    QList<QByteArray> log{StartRecord("25/01/05 14:03:27", 2, 'D')};
    log << DataLines(2, Constant(60, 40)) << StartRecord("31/02/05 14:03:28", 2, 'U') << DataLines(2, Constant(30, 5))
        << StartRecord("25/01/05 14:03:31", 2, 'E') << DataLines(2, Constant(40, -40)) << "F 2";
    ScriptedResponder boxes;
    boxes.AllowAny(); // the unreadable date
    Scene s;
    s.Show(files.Write("cut.lg2", CrLf(log)), 0);
    QCOMPARE(s.List.NextEventOnChannel(0), 1);
    TDataSeries &series = s.Series[1];
    QCOMPARE(series.NumPoints(), 60);
    const QVector<TLabelPiece> pieces = LayoutLabelPieces(series, &s.List);
    QCOMPARE(pieces.size(), 1);
    QCOMPARE(pieces[0].SampleCount, 60);
}

// The two lines of every label block, as written on the picture: the start time and the
// record number of each piece's own event, then its channel, direction and kind.
void tst_GraphImage::labelTexts()
{
    QFETCH(QChar, dateSep);
    QFETCH(QChar, timeSep);
    QFETCH(int, shown);
    QFETCH(QStringList, lines);
    const TFormatSettings saved = DisplayFormat();
    DisplayFormat().DateSeparator = dateSep;
    DisplayFormat().TimeSeparator = timeSep;
    struct Restore {
        TFormatSettings s;
        ~Restore() { DisplayFormat() = s; }
    } restore{saved};

    QList<QByteArray> log{StartRecord("25/01/05 14:03:27", 2, 'D')};
    log << DataLines(2, Constant(60, 40)) << StartRecord("25/01/05 14:03:29", 1, 'U') << DataLines(1, Constant(60, 5))
        << "F 1" << StartRecord("25/01/05 14:03:31", 2, 'E') << DataLines(2, Constant(40, -40)) << "F 2";
    Scene s;
    s.Show(files.Write("labels.lg2", CrLf(log)), shown);
    TDataSeries &series = s.Series[size_t(s.List.Event(shown)->Channel() - 1)];
    QStringList laidOut;
    for (const TLabelPiece &piece : LayoutLabelPieces(series, &s.List))
        laidOut << piece.Line1 << piece.Line2;
    QCOMPARE(laidOut, lines);

    // Each line stands on the picture in the band of its block, a quarter of the height
    // down: found as the exact pixels of that text written alone.
    const QImage with = s.Image->Picture();
    s.Image->SetEventList(nullptr);
    s.Image->Redraw();
    const QImage without = s.Image->Picture();
    const QFontMetrics fm(s.Image->font());
    const int top = with.height() / 4;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &text = lines[i];
        const int y = top + (i % 2) * fm.height();
        QImage alone(fm.horizontalAdvance(text), fm.height(), QImage::Format_RGB32);
        alone.fill(White);
        {
            QPainter p(&alone);
            p.setFont(s.Image->font());
            p.drawText(0, fm.ascent(), text);
        }
        bool found = false;
        for (int x = -4; x + alone.width() <= with.width() && !found; ++x) {
            bool match = true;
            for (int ty = 0; ty < alone.height() && match; ++ty)
                for (int tx = 0; tx < alone.width() && match; ++tx) {
                    if (x + tx < 0)
                        continue;
                    // Ink where the text is; elsewhere white (the grid stops short of the
                    // block) or what was there without it (the trace).
                    const QRgb got = with.pixel(x + tx, y + ty);
                    match = alone.pixel(tx, ty) == Black ? got == Black
                                                         : (got == White || got == without.pixel(x + tx, y + ty));
                }
            found = match;
        }
        QVERIFY2(found, qPrintable(QStringLiteral("\"%1\" not written at y %2").arg(text).arg(y)));
    }
}

void tst_GraphImage::traceColourAndWidth_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("1 red") << 1 << QColor(255, 0, 0);
    QTest::newRow("2 blue") << 2 << QColor(0, 0, 255);
    QTest::newRow("3 green") << 3 << QColor(0, 128, 0);
    QTest::newRow("4 yellow") << 4 << QColor(255, 255, 0);
}

void tst_GraphImage::traceColourAndWidth()
{
    QFETCH(int, channel);
    QFETCH(QColor, colour);
    Scene s;
    s.Show(files.Write("colour.lg2", OneTrace(channel, Constant(80, 50))), 0);
    const QImage pic = s.Image->Picture();
    const int y = (127 - 50) * 300 / 256;
    // A flat trace from x 0 to 79 * 4: three pixels thick, nowhere else (columns clear
    // of its caption, whose text stands over it).
    for (int x : {10, 40, 300}) {
        QCOMPARE(CountColour(pic, QRect(x, 0, 1, 300), colour.rgb()), 3);
        QCOMPARE(CountColour(pic, QRect(x, y - 1, 1, 3), colour.rgb()), 3);
    }
    QCOMPARE(CountColour(pic, QRect(79 * 4 + 3, 0, 80, 300), colour.rgb()), 0);
}

void tst_GraphImage::exposedPartsMatchWholePicture()
{
    // Every part painted on its own is the same as that part of the whole picture, and
    // the widget's paint (what the user sees) shows the same pixels.
    Scene s;
    QVector<int> wave;
    for (int i = 0; i < 250; ++i)
        wave << int(110 * std::sin(i / 6.0));
    s.Show(files.Write("wave.lg2", OneTrace(1, wave)), 0);
    s.Image->SetCursor(60, wave[59]);
    const QImage whole = s.Image->Picture();
    const QList<QRect> parts{QRect(0, 0, 37, 284),  QRect(37, 0, 101, 284), QRect(500, 60, 211, 50),
                             QRect(233, 140, 5, 5), QRect(990, 0, 10, 284), QRect(220, 200, 300, 84)};
    for (const QRect &r : parts) {
        QCOMPARE(s.Image->Picture(r), whole.copy(r));
        QCOMPARE(s.Image->grab(r).toImage().convertToFormat(QImage::Format_RGB32), whole.copy(r));
    }
}

void tst_GraphImage::labelCountsUnreadSegments()
{
    // A series filled without the reader leaves SampleCount 0: the labels count it.
    Scene s;
    s.List.LoadFromFile(files.Write("count.lg2", Chain(30, 20)));
    TDataSeries &series = s.Series[1];
    series.SetStartTimes(s.List.Event(0)->StartTime(), s.List.Event(0)->StartTime());
    series.SetEvent(s.List.Event(0));
    series.SetIsSelected(true);
    for (int i = 0; i < 50; ++i)
        series.SetNewDataPoint(0);
    QCOMPARE(s.List.Event(0)->SampleCount(), 0);
    s.Image->Redraw();
    QCOMPARE(s.List.Event(0)->SampleCount(), 30);
    QCOMPARE(s.List.Event(1)->SampleCount(), 20);
}

void tst_GraphImage::cursorIsXor()
{
    Scene s;
    s.Show(files.Write("cursor.lg2", OneTrace(1, Ramp(80, -60, 2))), 0);
    const QImage before = s.Image->Picture();
    s.Image->SetCursor(20, 10);
    QCOMPARE(s.Image->CursorX(), 19 * 4);
    QCOMPARE(s.Image->CursorY(), 117 * 300 / 256);
    const QImage after = s.Image->Picture();
    const QPoint c(s.Image->CursorX(), s.Image->CursorY());
    int inverted = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb a = before.pixel(x, y) & 0xFFFFFF, b = after.pixel(x, y) & 0xFFFFFF;
            if (a == b)
                continue;
            QVERIFY2((a ^ b) == 0xFFFFFF, "a changed pixel is not inverted");
            QVERIFY(qAbs(x - c.x()) <= 5 && qAbs(y - c.y()) <= 5);
            ++inverted;
        }
    QVERIFY2(inverted > 50, qPrintable(QString::number(inverted)));
    QVERIFY((after.pixel(c) & 0xFFFFFF) == ((before.pixel(c) ^ 0xFFFFFF) & 0xFFFFFF));
    // Moving it leaves no mark behind; a redraw removes it.
    s.Image->SetCursor(70, 0);
    QCOMPARE(s.Image->Picture().copy(QRect(c - QPoint(6, 6), QSize(13, 13))),
             before.copy(QRect(c - QPoint(6, 6), QSize(13, 13))));
    s.Image->Redraw();
    QCOMPARE(s.Image->CursorX(), -1);
    QCOMPARE(s.Image->Picture(), before);
}

void tst_GraphImage::cursorScrollsIntoView()
{
    Scene s;
    s.Box.show();
    s.Show(files.Write("scroll.lg2", OneTrace(1, Ramp(250, -100, 1))), 0);
    QScrollBar *bar = s.Box.horizontalScrollBar();
    QCOMPARE(bar->value(), 0);
    s.Image->SetCursor(100, 0); // x 396: inside
    QCOMPARE(bar->value(), 0);
    s.Image->SetCursor(150, 0); // x 596: past the right edge by 196
    QCOMPARE(bar->value(), 596 - 400);
    s.Image->SetCursor(200, 0);
    QCOMPARE(bar->value(), 796 - 400);
    s.Image->SetCursor(10, 0); // x 36: left of the scroll position
    QCOMPARE(bar->value(), 36);
}

void tst_GraphImage::cursorOnEmptyPicture()
{
    Scene s;
    s.Show(files.Write("nocursor.lg2", OneTrace(2, {})), 0);
    s.Image->SetCursor(1, 0);
    QCOMPARE(s.Image->CursorX(), -1);
    const QImage pic = s.Image->Picture();
    QCOMPARE(CountNot(pic, pic.rect(), White), 0);
}

void tst_GraphImage::paperConfinedToRectangle()
{
    // A 3x7 page cell: a 250-sample trace's grid and labels must stay in the cell.
    Scene s;
    s.Show(files.Write("cell.lg2", Chain(130, 120)), 0);
    const QRect cell(300, 200, 500, 240);
    const QImage page = PaperPage(*s.Image, QSize(1200, 700), cell);
    QCOMPARE(CountNot(page, QRect(0, 0, 1200, 200), White), 0);
    QCOMPARE(CountNot(page, QRect(0, 440, 1200, 260), White), 0);
    QCOMPARE(CountNot(page, QRect(0, 0, 300, 700), White), 0);
    QCOMPARE(CountNot(page, QRect(800, 0, 400, 700), White), 0);
    QVERIFY(CountColour(page, cell, Black) > 500);
    QVERIFY(CountColour(page, cell, qRgb(0, 0, 255)) > 500);
    // Label block on paper: top at PrintTop + PrintHeight / 16, no label for this
    // chain's first piece (centred far right of the cell)
    QVERIFY(!s.Image->Printing());
}

void tst_GraphImage::paperLeavesOutFirstLabelAndLongTrace()
{
    Scene s;
    s.Show(files.Write("paper.lg2", OneTrace(1, Constant(250, 100))), 0);
    const QRect rect(200, 200, 1000, 512);
    const QImage page = PaperPage(*s.Image, QSize(1400, 900), rect);
    const QFontMetrics fm(GraphCanvasFont(300));
    const int labelTop = rect.bottom() + 1 - fm.height() - 2;
    // Without a margin the level scale takes the rectangle's left: the trace starts right of it.
    const QRect plot = s.Image->PaperParams(page).Area;
    QVERIFY(plot.left() > LevelScaleRect(s.Image->PaperParams(page), fm).right());
    QCOMPARE(plot.right(), rect.right());
    // No 0.0 at the left edge; 0.5 at position 12 is there.
    QCOMPARE(CountColour(page, QRect(plot.left(), labelTop, 15, fm.height()), Black), 0);
    const int x12 = plot.left() + 11 * plot.width() / 100;
    QVERIFY(CountColour(page, QRect(x12 - fm.horizontalAdvance(QStringLiteral("0.5")) / 2, labelTop, 30, fm.height()),
                        Black)
            > 10);
    // The trace ends at position 100: nothing red between it and the right edge.
    const int y = rect.top() + 27 * 512 / 256;
    const int x100 = plot.left() + 99 * plot.width() / 100;
    QVERIFY(CountColour(page, QRect(plot.left() + 10, y - 1, 1, 3), qRgb(255, 0, 0)) == 3);
    QVERIFY(CountColour(page, QRect(x100 - 2, y - 1, 1, 3), qRgb(255, 0, 0)) == 3);
    // The pen is three pixels of a 96-dpi screen wide (8 or 9 at the page's 300 dpi); its
    // end reaches at most half of that past the last point.
    const int pen = 3 * page.logicalDpiY() / 96;
    const int thick = CountColour(page, QRect(x100, y - pen, 1, 2 * pen), qRgb(255, 0, 0));
    QVERIFY2(thick >= pen - 1 && thick <= pen + 1, qPrintable(QString::number(thick)));
    QCOMPARE(CountColour(page, QRect(x100 + pen / 2 + 1, rect.top(), rect.right() - x100 - pen / 2, rect.height()),
                         qRgb(255, 0, 0)),
             0);
}

void tst_GraphImage::paperKeepsScreen()
{
    Scene s;
    s.Show(files.Write("keep.lg2", OneTrace(1, Ramp(60, 0, 1))), 0);
    s.Image->SetCursor(30, 29);
    const QImage before = s.Image->Picture();
    const int cx = s.Image->CursorX(), cy = s.Image->CursorY();
    const QImage page = PaperPage(*s.Image, QSize(800, 600), QRect(100, 100, 600, 400));
    // The label block of a 60-sample piece: a sixteenth of the height below the top.
    const QImage blank = [&] {
        Scene t;
        t.Show(files.Write("keep2.lg2", OneTrace(1, Ramp(60, 0, 1))), 0);
        t.Image->SetEventList(nullptr);
        return PaperPage(*t.Image, QSize(800, 600), QRect(100, 100, 600, 400));
    }();
    QRect inked;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (page.pixel(x, y) != blank.pixel(x, y))
                inked |= QRect(x, y, 1, 1);
    QVERIFY(!inked.isEmpty());
    // The grid stops a little (pad) short of the block.
    const int pad = std::max(1, QFontMetrics(GraphCanvasFont(page.logicalDpiY())).height() / 6);
    QVERIFY2(inked.top() >= 100 + 400 / 16 - pad && inked.top() <= 100 + 400 / 16 + 6,
             qPrintable(QString::number(inked.top())));
    QCOMPARE(s.Image->CursorX(), cx);
    QCOMPARE(s.Image->CursorY(), cy);
    QCOMPARE(s.Image->Picture(), before);
    QVERIFY(!s.Image->Printing());
}

void tst_GraphImage::paperCentresLabelOfLongTraceInRectangle()
{
    // A 250-sample piece spans 2.5 print widths; paper shows its first 100 samples, and
    // the label block sits over the middle of what is shown.
    const QByteArray log = OneTrace(1, Constant(250, 100));
    Scene s;
    s.Show(files.Write("longlabel.lg2", log), 0);
    const QRect rect(200, 200, 1000, 512);
    const QImage page = PaperPage(*s.Image, QSize(1400, 900), rect);
    Scene t;
    t.Show(files.Write("longlabel2.lg2", log), 0);
    t.Image->SetEventList(nullptr);
    const QImage blank = PaperPage(*t.Image, QSize(1400, 900), rect);
    QRect inked;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != blank.pixel(x, y))
                inked |= QRect(x, y, 1, 1);
    QVERIFY(!inked.isEmpty());
    QVERIFY(rect.contains(inked));
    // Over the middle of the part right of the level scale, which the trace is drawn in.
    const QRect plot = s.Image->PaperParams(page).Area;
    const int pad = std::max(1, QFontMetrics(GraphCanvasFont(page.logicalDpiY())).height() / 6);
    QVERIFY2(qAbs(inked.center().x() - plot.center().x()) <= 3, qPrintable(QString::number(inked.center().x())));
    QVERIFY(inked.top() >= rect.top() + rect.height() / 16 - pad);
}

QTEST_MAIN(tst_GraphImage)
#include "tst_GraphImage.moc"

void tst_GraphImage::markHasItsOwnLine_data()
{
    // Cells of 3x7 portrait pages (at 600 and 300 dpi) and narrower ones; the trace's
    // first piece short, long, or starting at the cell's left edge.
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("samples");
    QTest::newRow("3x7 at 600 dpi, 2 s fish") << QRect(0, 0, 1640, 960) << 600 << 50;
    QTest::newRow("3x7 at 300 dpi, 2 s fish") << QRect(826, 501, 816, 491) << 300 << 50;
    QTest::newRow("3x7 at 300 dpi, long fish") << QRect(0, 0, 816, 491) << 300 << 400;
    QTest::newRow("narrow cell, a few samples") << QRect(10, 10, 500, 200) << 300 << 5;
}

void tst_GraphImage::markHasItsOwnLine()
{
    QFETCH(QRect, area);
    QFETCH(int, dpi);
    QFETCH(int, samples);
    TGraphPaintParams g;
    g.Paper = true;
    g.Area = area;
    g.ScaleWidth = area.width();
    g.DisplayPoints = samples;
    g.Font = GraphCanvasFont(dpi);
    TGraphPaintParams::Trace t;
    TLabelPiece piece;
    piece.SampleCount = samples;
    piece.Line1 = QStringLiteral("01/03/25 22:04:55 Rec:3");
    piece.Line2 = QStringLiteral("Ch1 Up Fish");
    t.Pieces = {piece};
    t.Mark = QStringLiteral("Reviewed: Not fish");
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(int(dpi / 0.0254));
    device.setDotsPerMeterY(int(dpi / 0.0254));
    const QFontMetrics fm(g.Font, &device);
    const QRect label = LabelBlockRect(g, piece, fm);
    const QRect mark = MarkRect(g, t, fm);
    QVERIFY(!label.isEmpty());
    QVERIFY(!mark.isEmpty());
    QVERIFY2(!mark.intersects(label), qPrintable(QStringLiteral("mark %1,%2 %3x%4 label %5,%6 %7x%8")
                                                     .arg(mark.x())
                                                     .arg(mark.y())
                                                     .arg(mark.width())
                                                     .arg(mark.height())
                                                     .arg(label.x())
                                                     .arg(label.y())
                                                     .arg(label.width())
                                                     .arg(label.height())));
    QVERIFY(mark.top() > label.top());
    QVERIFY(area.contains(mark));
    // Clear of the level scale that stands inside a cell without margin.
    QVERIFY(!mark.intersects(LevelScaleRect(g, fm)));
    QVERIFY(!label.intersects(LevelScaleRect(g, fm)));
}

void tst_GraphImage::markOnCellPage()
{
    // A reviewed record in a 3x7 cell: its tag is ink of the verdict's colour below the
    // label block, and none of that colour falls in the block's two lines.
    Scene s;
    s.Image->RecordMark = [](int, QString &text, QColor &colour) {
        text = QStringLiteral("Reviewed: Up");
        colour = QColor(0, 140, 0);
        return true;
    };
    s.Show(files.Write("tag.lg2", OneTrace(2, Constant(50, -100))), 0);
    const QRect cell(0, 0, 816, 491);
    const QImage page = PaperPage(*s.Image, QSize(830, 505), cell);
    const QFontMetrics fm(GraphCanvasFont(300));
    const int top = cell.height() / 16, h = fm.height();
    const QRgb green = qRgb(0, 140, 0);
    QCOMPARE(CountColour(page, QRect(0, top, cell.width(), 2 * h), green), 0);
    QVERIFY(CountColour(page, QRect(0, top + 2 * h, cell.width(), h), green) > 100);
}

void tst_GraphImage::axesBandAndLevelScale()
{
    // The time labels sit on a band at the bottom that no time line crosses; the level
    // lines' values stand at the left of the view on white.
    Scene s;
    s.Show(files.Write("axes.lg2", OneTrace(1, Constant(250, 120))), 0);
    const QImage pic = s.Image->Picture();
    const QFontMetrics fm(s.Image->font());
    const int band = TimeBandHeight(fm);
    const int h = pic.height();
    for (int pos : {25, 50, 62, 75, 88}) {
        const int x = (pos - 1) * 400 / 100;
        // The line runs down to the band...
        QVERIFY(CountColour(pic, QRect(x, h / 2, 1, h / 2 - band - 1), Black) > 10);
        // ...and stops above the band that holds the labels.
        QCOMPARE(CountColour(pic, QRect(x, h - band, 1, 2), Black), 0);
    }
    // The values of the level lines, as text at the left edge of the view.
    auto ink = [&](const QRect &r) { return CountColour(pic, r, Black); };
    const int w = fm.horizontalAdvance(QStringLiteral("-96")) + 4;
    for (int v : {96, 64, 32, 0, -32, -64, -96}) {
        const int y = (127 - v) * h / 256;
        QVERIFY2(ink(QRect(0, y - fm.height() / 2, w, fm.height())) > 8, qPrintable(QString::number(v)));
    }
    // Scrolled, the scale follows the view.
    s.Box.show();
    s.Box.horizontalScrollBar()->setValue(300);
    QCOMPARE(s.Box.horizontalScrollBar()->value(), 300);
    const QImage scrolled = s.Image->Picture(QRect(300, 0, 400, h));
    const int y0 = 127 * h / 256;
    QVERIFY(CountColour(scrolled, QRect(0, y0 - fm.height() / 2, w, fm.height()), Black) > 8);
}

void tst_GraphImage::paperLevelScaleInMargin()
{
    // A page printed on its own keeps its rectangle; the level values go into the margin
    // left of it, and the time labels inside at its foot as before.
    Scene s;
    s.Show(files.Write("margin.lg2", OneTrace(1, Constant(50, 120))), 0);
    QImage paper(QSize(1400, 900), QImage::Format_RGB32);
    paper.setDotsPerMeterX(int(300 / 0.0254));
    paper.setDotsPerMeterY(int(300 / 0.0254));
    paper.fill(White);
    s.Image->SetPagePrintRect(1400, 900);
    {
        QPainter p(&paper);
        s.Image->DrawToCanvas(p);
    }
    const QRect rect = s.Image->PrintRect();
    QCOMPARE(rect, QRect(TGraphImage::PrintMargin, TGraphImage::PrintMargin, 1400 - 200, 900 - 200));
    const QFontMetrics fm(GraphCanvasFont(300));
    const int y0 = rect.top() + 127 * rect.height() / 256;
    QVERIFY(CountColour(paper, QRect(0, y0 - fm.height(), rect.left(), 2 * fm.height()), Black) > 10);
    // Nothing else in the margin: above the rectangle the page is blank.
    QCOMPARE(CountNot(paper, QRect(0, 0, 1400, rect.top()), White), 0);
}

void tst_GraphImage::captionHeldInView()
{
    // A 10 s fish: its label block's centre lies beyond the 4 s view. At every scroll
    // position the block is drawn inside the view, clear of the level scale.
    Scene s;
    s.Show(files.Write("held.lg2", OneTrace(1, Constant(250, -110))), 0);
    s.Image->SetEventList(nullptr);
    s.Image->Redraw();
    const QImage bare = s.Image->Picture();
    Scene t;
    t.Show(files.Write("held2.lg2", OneTrace(1, Constant(250, -110))), 0);
    const QFontMetrics fm(t.Image->font());
    const int scaleRight = fm.horizontalAdvance(QStringLiteral("-96")) + 4;
    s.Box.show();
    t.Box.show();
    for (int scroll : {0, 150, 300, 600}) {
        t.Box.horizontalScrollBar()->setValue(scroll);
        s.Box.horizontalScrollBar()->setValue(scroll);
        QCOMPARE(t.Box.horizontalScrollBar()->value(), scroll);
        const QRect view(scroll, 0, 400, bare.height());
        const QImage with = t.Image->Picture(view);
        const QImage without = s.Image->Picture(view);
        QRect inked;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y))
                    inked |= QRect(x, y, 1, 1);
        QVERIFY2(!inked.isEmpty(), qPrintable(QString::number(scroll)));
        QVERIFY2(inked.left() > scaleRight && inked.right() < 400,
                 qPrintable(QStringLiteral("scroll %1: %2 to %3, %4 to %5")
                                .arg(scroll)
                                .arg(inked.left())
                                .arg(inked.right())
                                .arg(inked.top())
                                .arg(inked.bottom())));
        const int pad = std::max(1, fm.height() / 6); // the grid stops short of the block
        QVERIFY(inked.top() >= bare.height() / 4 - pad && inked.bottom() < bare.height() / 4 + 2 * fm.height() + pad);
    }
}
