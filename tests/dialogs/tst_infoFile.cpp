#include "eventlog/EventList.h"
#include "dialogs/infoFile.h"
#include "platform/Application.h"
#include "platform/FormatSettings.h"

#include "TestSupport.h"
#include "support/LogRecords.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace {
QByteArray Start(int i, char dir, bool dummy = false)
{
    const QByteArray when = QStringLiteral("%1/11/26 %2:%3:%4")
                                .arg(1 + i / 3600 % 28, 2, 10, QLatin1Char('0'))
                                .arg(i / 60 % 60 / 3, 2, 10, QLatin1Char('0'))
                                .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(i % 60, 2, 10, QLatin1Char('0'))
                                .toLatin1();
    return StartRecord(when.constData(), char('1' + i % 4), dir, dummy);
}

// A data record before every start record, so start records sit on the even lines.
QList<QByteArray> Log(int fish, int events, int dummies)
{
    QList<QByteArray> lines;
    int i = 0;
    for (int k = 0; k < fish; ++k, ++i)
        lines << "D A3" << Start(i, k % 2 ? 'U' : 'D');
    for (int k = 0; k < events; ++k, ++i)
        lines << "D A3" << Start(i, 'E');
    for (int k = 0; k < dummies; ++k, ++i)
        lines << "D A3" << Start(i, 'E', true);
    return lines;
}

// The longest text made of the given characters whose width is at most width.
QString LongestFitting(const QFontMetrics &fm, const QString &prefix, int width)
{
    QString s = prefix;
    for (const QChar c : QStringLiteral("Wwmao/il.")) {
        while (fm.horizontalAdvance(s + c) <= width)
            s += c;
    }
    return s;
}
// A path exactly width pixels wide: a run of wide letters, then the pair of path
// characters that makes up the rest.
QString ExactlyAsWide(const QFontMetrics &fm, int width)
{
    const QString chars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/");
    for (QString s = LongestFitting(fm, QStringLiteral("/"), width - 24); s.size() > 1; s.chop(1)) {
        for (const QChar a : chars)
            for (const QChar b : chars)
                for (const QChar d : chars)
                    if (fm.horizontalAdvance(s + a + b + d) == width)
                        return s + a + b + d;
    }
    return QString();
}
} // namespace

class tst_infoFile : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void form();
    void fill_data();
    void fill();
    void datesUseDisplaySeparators();
    void singleEvent();
    void emptyList();
    void indexBeyondList();
    void fileNameBreak();
    void fileNameShownOnOneOrTwoLines_data();
    void fileNameShownOnOneOrTwoLines();
    void fileNameTailLimit();
    void fileNameToolTipIsPlainText();
    void showInfoRunsModal();

private:
    TestFiles files;
    QString write(const QList<QByteArray> &lines) { return files.Write(QStringLiteral("info.lg2"), CrLf(lines)); }
    QString label(TfInfoFile &d, const char *name) { return d.findChild<QLabel *>(QLatin1String(name))->text(); }
};

void tst_infoFile::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QString>("text");
    const char *captions[] = {"Record",         "Line", "File",   "From",  "To",
                              "Log Statistics", "Fish", "Events", "Dummy", "Total"};
    const int tops[] = {4, 20, 36, 68, 84, 108, 124, 140, 156, 172};
    for (int i = 0; i < 10; ++i)
        QTest::newRow(captions[i]) << QStringLiteral("Label%1").arg(i + 1) << QPoint(8, tops[i]) << captions[i];
    QTest::newRow("labRecNo") << "labRecNo" << QPoint(56, 4) << ":      ";
    QTest::newRow("labLine") << "labLine" << QPoint(56, 20) << ":      ";
    QTest::newRow("labFileName") << "labFileName" << QPoint(56, 36) << ":";
    QTest::newRow("labFromDate") << "labFromDate" << QPoint(56, 68) << ":";
    QTest::newRow("labToDate") << "labToDate" << QPoint(56, 84) << ":";
    QTest::newRow("labFishCount") << "labFishCount" << QPoint(56, 124) << ":";
    QTest::newRow("labEventCount") << "labEventCount" << QPoint(56, 140) << ":";
    QTest::newRow("labDummyCount") << "labDummyCount" << QPoint(56, 156) << ":";
    QTest::newRow("labTotalCount") << "labTotalCount" << QPoint(56, 172) << ":";
}

void tst_infoFile::layout()
{
    QFETCH(QString, name);
    QFETCH(QPoint, pos);
    QFETCH(QString, text);
    TfInfoFile d;
    auto *l = d.findChild<QLabel *>(name);
    QVERIFY(l);
    QCOMPARE(l->parentWidget()->objectName(), QStringLiteral("Panel1"));
    QCOMPARE(l->pos(), pos);
    QCOMPARE(l->text(), text);
    QCOMPARE(l->textFormat(), Qt::PlainText);
    QVERIFY(l->font().bold());
    QCOMPARE(l->font().pixelSize(), 11);
    QCOMPARE(l->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::black));
    if (name == QLatin1String("labFileName")) {
        QCOMPARE(l->size(), QSize(217, 33));
        QVERIFY(l->wordWrap());
    } else {
        QCOMPARE(l->size(), l->sizeHint());
    }
}

void tst_infoFile::form()
{
    TfInfoFile d;
    QCOMPARE(d.windowTitle(), QStringLiteral("File Information"));
    QCOMPARE(d.size(), QSize(298, 249));
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QCOMPARE(d.font().family(), QStringLiteral("System"));
    QCOMPARE(d.font().pixelSize(), 13);
    QWidget *panel = d.findChild<QWidget *>(QStringLiteral("Panel1"));
    QCOMPARE(panel->geometry(), QRect(8, 8, 281, 193));
    QCOMPARE(panel->findChildren<QLabel *>().size(), 19);
    auto *ok = d.findChild<QPushButton *>(QStringLiteral("OKButton"));
    QCOMPARE(ok->geometry(), QRect(111, 210, 89, 33));
    QCOMPARE(ok->text(), QStringLiteral("&OK"));
    QCOMPARE(ok->font().pixelSize(), 13);
}

void tst_infoFile::fill_data()
{
    QTest::addColumn<int>("fish");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("dummies");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("record");
    QTest::newRow("12th of 340") << 300 << 30 << 10 << 11 << "12 of 340";
    QTest::newRow("first") << 3 << 2 << 1 << 0 << "1 of 6";
    QTest::newRow("last") << 3 << 2 << 1 << 5 << "6 of 6";
    QTest::newRow("no dummies") << 4 << 3 << 0 << 2 << "3 of 7";
}

void tst_infoFile::fill()
{
    QFETCH(int, fish);
    QFETCH(int, events);
    QFETCH(int, dummies);
    QFETCH(int, index);
    QFETCH(QString, record);
    TEventList list;
    list.LoadFromFile(write(Log(fish, events, dummies)));
    TfInfoFile d;
    d.Fill(&list, index);
    QCOMPARE(label(d, "labRecNo"), record);
    QCOMPARE(label(d, "labLine"), QString::number(2 * index + 2));
    QCOMPARE(label(d, "labFishCount"), QString::number(fish));
    QCOMPARE(label(d, "labEventCount"), QString::number(events));
    QCOMPARE(label(d, "labDummyCount"), QString::number(dummies));
    QCOMPARE(label(d, "labTotalCount"), QString::number(fish + events + dummies));
    QCOMPARE(label(d, "labFromDate"), FormatDateTime(list.Event(0)->StartTime()));
    QCOMPARE(label(d, "labToDate"), FormatDateTime(list.Event(list.Count() - 1)->StartTime()));
    QVERIFY(label(d, "labFromDate") != label(d, "labToDate"));
    auto *rec = d.findChild<QLabel *>(QStringLiteral("labRecNo"));
    QCOMPARE(rec->size(), rec->sizeHint());
}

void tst_infoFile::datesUseDisplaySeparators()
{
    TEventList list;
    list.LoadFromFile(write({"S 05/11/26 07:08:09 123 1 U 045"}));
    TFormatSettings saved = DisplayFormat();
    DisplayFormat().DateSeparator = QLatin1Char('-');
    DisplayFormat().TimeSeparator = QLatin1Char('.');
    TfInfoFile d;
    d.Fill(&list, 0);
    DisplayFormat() = saved;
    QCOMPARE(label(d, "labFromDate"), QStringLiteral("05-11-26 07.08.09"));
}

void tst_infoFile::singleEvent()
{
    TEventList list;
    list.LoadFromFile(write({"S 05/11/26 07:08:09 123 1 U 045"}));
    TfInfoFile d;
    d.Fill(&list, 0);
    QCOMPARE(label(d, "labFromDate"), QStringLiteral("05/11/26 07:08:09"));
    QCOMPARE(label(d, "labToDate"), QStringLiteral("05/11/26 07:08:09"));
    QCOMPARE(label(d, "labRecNo"), QStringLiteral("1 of 1"));
    QCOMPARE(label(d, "labLine"), QStringLiteral("1"));
    QCOMPARE(label(d, "labDummyCount"), QStringLiteral("0"));
    QCOMPARE(label(d, "labTotalCount"), QStringLiteral("1"));
}

void tst_infoFile::emptyList()
{
    TEventList list;
    const QString path = write({"D A3A3", "F 1"});
    list.LoadFromFile(path);
    TfInfoFile d;
    d.Fill(&list, 0);
    QVERIFY(label(d, "labFileName").startsWith(path.left(10)));
    QCOMPARE(label(d, "labFileName").remove(QChar(10)), path);
    QCOMPARE(label(d, "labFromDate"), QString());
    QCOMPARE(label(d, "labToDate"), QString());
    QCOMPARE(label(d, "labRecNo"), QString());
    QCOMPARE(label(d, "labLine"), QString());
    for (const char *l : {"labFishCount", "labEventCount", "labDummyCount", "labTotalCount"})
        QCOMPARE(label(d, l), QStringLiteral("0"));
}

void tst_infoFile::indexBeyondList()
{
    TEventList list;
    list.LoadFromFile(write(Log(2, 1, 0)));
    TfInfoFile d;
    d.Fill(&list, 1); // a larger log was shown before: stale figures must go
    QCOMPARE(label(d, "labRecNo"), QStringLiteral("2 of 3"));
    for (const int index : {3, 40, -1}) {
        d.Fill(&list, index);
        QCOMPARE(label(d, "labRecNo"), QString());
        QCOMPARE(label(d, "labLine"), QString());
        QCOMPARE(label(d, "labFromDate"), FormatDateTime(list.Event(0)->StartTime()));
        QCOMPARE(label(d, "labToDate"), FormatDateTime(list.Event(2)->StartTime()));
        QCOMPARE(label(d, "labTotalCount"), QStringLiteral("3"));
    }
}

void tst_infoFile::fileNameBreak()
{
    TfInfoFile d;
    const QFontMetrics fm(d.font());
    // Measured in the dialog's font, not the label's bold one.
    QVERIFY(fm.horizontalAdvance(QStringLiteral("/home/WWWW"))
            != QFontMetrics(d.findChild<QLabel *>(QStringLiteral("labFileName"))->font())
                   .horizontalAdvance(QStringLiteral("/home/WWWW")));

    const QString exact = ExactlyAsWide(fm, 217);
    QCOMPARE(fm.horizontalAdvance(exact), 217); // the path is exactly as wide as the label
    QCOMPARE(TfInfoFile::BreakFileName(exact, d.font(), 217), exact + QChar(13));

    const QString wider = exact + QLatin1Char('x');
    QCOMPARE(TfInfoFile::BreakFileName(wider, d.font(), 217), exact + QChar(13) + QLatin1Char('x'));

    const QString longer = exact + QStringLiteral("/logs/river.lg2");
    QCOMPARE(TfInfoFile::BreakFileName(longer, d.font(), 217), exact + QChar(13) + QStringLiteral("/logs/river.lg2"));

    // Not even the first character fits: unbroken.
    QCOMPARE(TfInfoFile::BreakFileName(QStringLiteral("/abc"), d.font(), 0), QStringLiteral("/abc"));
    QCOMPARE(TfInfoFile::BreakFileName(QString(), d.font(), 217), QString());

    // Through the dialog: the label shows the break as a new line.
    TEventList list;
    list.SetFilename(wider);
    d.Fill(&list, 0);
    QCOMPARE(label(d, "labFileName"), exact + QChar(10) + QLatin1Char('x'));
}

void tst_infoFile::fileNameShownOnOneOrTwoLines_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<int>("lines");
    QTest::newRow("fits") << "" << 1;
    QTest::newRow("one wider") << "x" << 2;
    QTest::newRow("with a blank") << "/my logs" << 2;
}

void tst_infoFile::fileNameShownOnOneOrTwoLines()
{
    QFETCH(QString, tail);
    QFETCH(int, lines);
    TfInfoFile d;
    auto *l = d.findChild<QLabel *>(QStringLiteral("labFileName"));
    TEventList list;
    list.SetFilename(LongestFitting(QFontMetrics(d.font()), QStringLiteral("/"), 217) + tail);
    d.Fill(&list, 0);
    // Rows of the label's picture with ink on them, in bands: one band per line of text.
    const QImage img = l->grab().toImage();
    int bands = 0;
    bool inked = false;
    for (int y = 0; y < img.height(); ++y) {
        bool row = false;
        for (int x = 0; x < img.width() && !row; ++x)
            row = qGray(img.pixel(x, y)) < 128;
        if (row && !inked)
            ++bands;
        inked = row;
    }
    QCOMPARE(bands, lines);
}

// A file name that looks like markup is shown in its tool tip as it is, never formatted.
void tst_infoFile::fileNameToolTipIsPlainText()
{
    TfInfoFile d;
    TEventList list;
    const QString name = QStringLiteral("/logs/<b>river</b> & <i>weir</i>.lg2");
    list.SetFilename(name);
    d.Fill(&list, 0);
    QTextDocument shown;
    shown.setHtml(d.findChild<QLabel *>(QStringLiteral("labFileName"))->toolTip());
    QCOMPARE(shown.toPlainText(), name);
}

void tst_infoFile::fileNameTailLimit()
{
    TfInfoFile d;
    const QString head = LongestFitting(QFontMetrics(d.font()), QStringLiteral("/"), 217);
    const QString tail(300, QLatin1Char('t'));
    const QString broken = TfInfoFile::BreakFileName(head + tail, d.font(), 217);
    QCOMPARE(broken, head + QChar(13) + tail.left(255));
}

void tst_infoFile::showInfoRunsModal()
{
    TEventList list;
    list.LoadFromFile(write(Log(3, 1, 1)));
    TfInfoFile d;
    bool shown = false;
    bool okFocused = false;
    QTimer::singleShot(0, &d, [&] {
        shown = d.isVisible() && d.isModal();
        auto *ok = d.findChild<QPushButton *>(QStringLiteral("OKButton"));
        okFocused = ok->hasFocus() || QApplication::focusWidget() == ok || d.focusWidget() == ok;
        QTest::mouseClick(ok, Qt::LeftButton);
        if (d.isVisible())
            d.reject();
    });
    d.ShowInfo(&list, 4);
    QVERIFY(shown);
    QVERIFY(okFocused);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(label(d, "labRecNo"), QStringLiteral("5 of 5"));
}

// The program's application object, so the dialog measures in the program's fonts.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    ScriptedResponder noBoxes;
    tst_infoFile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_infoFile.moc"
