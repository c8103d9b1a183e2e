#include "TestSupport.h"

#include "platform/Exception.h"
#include "resources/Glyphs.h"
#include "viewer/ButtonPanel.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

class tst_ButtonPanel : public QObject {
    Q_OBJECT
private slots:
    void xLine_data();
    void xLine();
    void lines();
    void placement_data();
    void placement();
    void buttons();
    void clicks();
    void failingClickReportedOnce_data();
    void failingClickReportedOnce();
    void glyphs_data();
    void glyphs();
};

void tst_ButtonPanel::xLine_data()
{
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0.00";
    QTest::newRow("1") << 1 << "0.04";
    QTest::newRow("25") << 25 << "1.00";
    QTest::newRow("37") << 37 << "1.48";
    QTest::newRow("2499") << 2499 << "99.96";
    QTest::newRow("2503: four digits") << 2503 << "100.10";
    QTest::newRow("12345") << 12345 << "493.80";
    QTest::newRow("24999 rounds up a digit") << 24999 << "1000.00";
    QTest::newRow("249975") << 249975 << "9999.00";
    QTest::newRow("249999 rounds to five digits") << 249999 << "1.000E+004";
    QTest::newRow("250000") << 250000 << "1.000E+004";
    QTest::newRow("250125 half away from zero") << 250125 << "1.001E+004";
    QTest::newRow("262500") << 262500 << "1.050E+004";
    QTest::newRow("negative") << -37 << "-1.48";
}

void tst_ButtonPanel::xLine()
{
    QFETCH(int, pos);
    QFETCH(QString, text);
    QCOMPARE(FormatSeconds(pos, QLatin1Char('.')), text);
    QCOMPARE(FormatSeconds(pos, QLatin1Char(',')), QString(text).replace(QLatin1Char('.'), QLatin1Char(',')));
    TButtonPanel panel;
    panel.SetXPos(pos);
    QCOMPARE(panel.XPos(), pos);
    QCOMPARE(panel.XLine()->text(), QStringLiteral("X: ") + text);
}

void tst_ButtonPanel::lines()
{
    TButtonPanel panel;
    for (QLabel *l : {panel.FileLine(), panel.RecordLine(), panel.XLine(), panel.YLine()}) {
        QCOMPARE(l->text(), QString());
        QCOMPARE(l->textFormat(), Qt::PlainText);
    }
    panel.SetFilename(QStringLiteral("C:\\logs\\river\\may.lg2"));
    QCOMPARE(panel.Filename(), QStringLiteral("C:\\logs\\river\\may.lg2"));
    QCOMPARE(panel.FileLine()->text(), QStringLiteral("File: may.lg2"));
    // "/" separates folders here too; the name is plain text, not markup.
    panel.SetFilename(QStringLiteral("/home/counter/<b>june<i>.lg2"));
    QCOMPARE(panel.FileLine()->text(), QStringLiteral("File: <b>june<i>.lg2"));
    panel.SetFilename(QStringLiteral("plain.lg2"));
    QCOMPARE(panel.FileLine()->text(), QStringLiteral("File: plain.lg2"));
    panel.SetFilename(QString(300, QLatin1Char('a')));
    QCOMPARE(panel.FileLine()->text().size(), 255);
    panel.SetRecordNo(12);
    QCOMPARE(panel.RecordLine()->text(), QStringLiteral("Rec 12/0"));
    panel.SetTotalRecords(345);
    QCOMPARE(panel.RecordLine()->text(), QStringLiteral("Rec 12/345"));
    QCOMPARE(panel.TotalRecords(), 345);
    panel.SetYPos(-128);
    QCOMPARE(panel.YLine()->text(), QStringLiteral("Y: -128"));
    QCOMPARE(panel.YPos(), -128);
}

void tst_ButtonPanel::placement_data()
{
    QTest::addColumn<int>("height");
    QTest::newRow("50, as created") << 50;
    QTest::newRow("119: lines beyond the edges") << 119;
    QTest::newRow("300") << 300;
    QTest::newRow("301, odd") << 301;
}

void tst_ButtonPanel::placement()
{
    QFETCH(int, height);
    TButtonPanel panel;
    panel.SetFilename(QStringLiteral("a.lg2"));
    panel.SetRecordNo(1);
    panel.SetXPos(30);
    panel.SetYPos(4);
    panel.show();
    panel.resize(300, height);
    QCOMPARE(panel.width(), 100);
    QCOMPARE(panel.height(), height);
    const int mid = height / 2;
    for (int i = 0; i < 8; ++i) {
        const QRect g = panel.Button(i)->geometry();
        QCOMPARE(g.size(), QSize(25, 25));
        QCOMPARE(g.left(), (i % 4) * 25);
        QCOMPARE(g.top(), i < 4 ? mid - 25 : mid);
    }
    const QLabel *file = panel.FileLine(), *rec = panel.RecordLine(), *x = panel.XLine(), *y = panel.YLine();
    for (const QLabel *l : {file, rec, x, y}) {
        QCOMPARE(l->x(), 4);
        QVERIFY(l->height() > 8 && l->height() < 20);
    }
    QCOMPARE(file->y(), mid + 30);
    QCOMPARE(rec->y(), file->y() + file->height() + 4);
    QCOMPARE(y->y(), mid - y->height() - 30);
    QCOMPARE(x->y(), y->y() - x->height() - 4);
    // The lines keep clear of the buttons.
    QVERIFY(y->geometry().bottom() < panel.Button(0)->geometry().top());
    QVERIFY(file->geometry().top() > panel.Button(4)->geometry().bottom());
}

void tst_ButtonPanel::buttons()
{
    TButtonPanel panel;
    const QStringList tips{"Previous Fish Event", "Previous Event", "Next Event",  "Next Fish Event",
                           "Load Graph",          "Remove Graph",   "Print Graph", "Help"};
    for (int i = 0; i < 8; ++i) {
        QToolButton *b = panel.Button(i);
        QCOMPARE(b->toolTip(), tips[i]);
        QVERIFY(b->autoRaise());
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(!b->icon().isNull());
    }
}

void tst_ButtonPanel::clicks()
{
    TButtonPanel panel;
    // Unassigned: nothing happens.
    for (int i = 0; i < 8; ++i)
        panel.Button(i)->click();
    QStringList fired;
    QList<QObject *> senders;
    auto handler = [&](const char *name) {
        return [&, name](QObject *sender) {
            fired << QLatin1String(name);
            senders << sender;
        };
    };
    panel.OnClickPriorFish = handler("PriorFish");
    panel.OnClickPriorEvent = handler("PriorEvent");
    panel.OnClickNextEvent = handler("NextEvent");
    panel.OnClickNextFish = handler("NextFish");
    panel.OnClickLoad = handler("Load");
    panel.OnClickRemove = handler("Remove");
    panel.OnClickPrint = handler("Print");
    panel.OnClickHelp = handler("Help");
    panel.show();
    for (int i = 0; i < 8; ++i)
        QTest::mouseClick(panel.Button(i), Qt::LeftButton);
    QCOMPARE(fired,
             QStringList({"PriorFish", "PriorEvent", "NextEvent", "NextFish", "Load", "Remove", "Print", "Help"}));
    for (QObject *s : senders)
        QCOMPARE(s, &panel);
    // Clicking does not take the keyboard focus.
    QVERIFY(!panel.Button(0)->hasFocus());
}

void tst_ButtonPanel::glyphs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("PREVFISH") << "PREVFISH" << QSize(13, 13);
    QTest::newRow("PREVEVENT") << "PREVEVENT" << QSize(13, 13);
    QTest::newRow("NEXTEVENT") << "NEXTEVENT" << QSize(13, 13);
    QTest::newRow("NEXTFISH") << "NEXTFISH" << QSize(13, 13);
    QTest::newRow("LOADGRAPH") << "LOADGRAPH" << QSize(20, 20);
    QTest::newRow("REMOVE") << "REMOVE" << QSize(18, 18);
    QTest::newRow("PRINT") << "PRINT" << QSize(18, 18);
    QTest::newRow("HELP") << "HELP" << QSize(20, 20);
}

void tst_ButtonPanel::glyphs()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    InitResources();
    const QImage raw(QStringLiteral(":/glyphs/") + name + QStringLiteral(".bmp"));
    QCOMPARE(raw.size(), size);
    QCOMPARE(raw.format(), QImage::Format_Indexed8); // a 16-colour bitmap, read as indexed
    QVERIFY(raw.colorCount() <= 16);
    const QImage g = GlyphImage(name);
    const QRgb background = raw.pixel(0, size.height() - 1);
    int clear = 0, drawn = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool isBackground = raw.pixel(x, y) == background;
            QCOMPARE(qAlpha(g.pixel(x, y)) == 0, isBackground);
            (isBackground ? clear : drawn)++;
        }
    QVERIFY(clear > 0 && drawn > 10);
}

void tst_ButtonPanel::failingClickReportedOnce_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("own");
    const char *names[8] = {"PriorFish", "PriorEvent", "NextEvent", "NextFish", "Load", "Remove", "Print", "Help"};
    for (int i = 0; i < 8; ++i)
        QTest::newRow(names[i]) << i << (i % 2 == 0);
}

// A handler's exception ends that click only: one error box, and the button still works.
void tst_ButtonPanel::failingClickReportedOnce()
{
    QFETCH(int, button);
    QFETCH(bool, own);
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Unable to read the log"));
    TButtonPanel panel;
    TNotifyEvent TButtonPanel::*const events[8] = {
        &TButtonPanel::OnClickPriorFish, &TButtonPanel::OnClickPriorEvent, &TButtonPanel::OnClickNextEvent,
        &TButtonPanel::OnClickNextFish,  &TButtonPanel::OnClickLoad,       &TButtonPanel::OnClickRemove,
        &TButtonPanel::OnClickPrint,     &TButtonPanel::OnClickHelp,
    };
    int calls = 0;
    panel.*events[button] = [&calls, own](QObject *) {
        if (++calls > 1)
            return;
        if (own)
            throw Exception(QStringLiteral("Unable to read the log"));
        throw std::runtime_error("Unable to read the log");
    };
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTest::mouseClick(panel.Button(button), Qt::LeftButton);
    QCOMPARE(calls, 1);
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes()[0].Kind, TMsgDlgType::Error);
    QTest::mouseClick(panel.Button(button), Qt::LeftButton);
    QCOMPARE(calls, 2);
    QCOMPARE(boxes.Boxes().size(), 1);
    QVERIFY(!panel.Button(button)->isDown());
    QVERIFY(boxes.Done());
}

QTEST_MAIN(tst_ButtonPanel)
#include "tst_ButtonPanel.moc"
