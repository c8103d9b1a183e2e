#include "PtyFixture.h"
#include "capture/TestPatternDriver.h"
#include "capture/Videocap.h"
#include "dialogs/AboutForm.h"
#include "dialogs/LogSelect.h"
#include "logger/CameraForm.h"
#include "logger/ConnForm.h"
#include "logger/MainLoggerForm.h"
#include "logger/RawView.h"
#include "logger/SelDirForm.h"
#include "platform/Application.h"
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/StatusLight.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "viewer/Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>

#include <csignal>
#include <memory>
#include <sys/resource.h>

// The logger window as the user meets it: its design, Save As, Start and Stop, what the
// counter's lines do to the counts and lists, Debug, grph.cfg at creation and close, the
// Configuration dialog and the directory picker.
class tst_MainLoggerForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void actions_data();
    void actions();
    void design();
    void debugWidths();
    void saveAs_data();
    void saveAs();
    void startAsksForFileFirst();
    void startWithNameFromConfig();
    void startWithMissingPort();
    void portLostAndBack();
    void countsAndRecentEvents();
    void recentEventsCap();
    void rawViewAppendsAndIsBounded();
    void closeWritesPendingText();
    void configRoundTrip();
    void badConfigLine();
    void unsavableConfig();
    void connDialogLoadAndStore();
    void connChannelOutsideRange();
    void connNoPortListed();
    void connPortListAndDevice();
    void connCameraCancel();
    void selDir();
    void picturesWhileLogging();
    void logButtonOpensLogger();
    void aboutWithoutHandler();
    void saveAsStartsInTheLogFolder();
    void cameraOutputBesideTheLogger();
    void portNoteOnceAndCleared();
    void monitoringFromTheWindow();
    void newFileEachDayFromTheWindow();
    void exitEndsTheProgram_data();
    void exitEndsTheProgram();

private:
    std::unique_ptr<TestFiles> FFiles;
    QString FOldDir;
};

namespace {
const QByteArray S1 = "S 01/02/25 10:11:12  84 1 U  97";
const QByteArray S2 = "S 01/02/25 10:11:13  84 2 D  97";

void Feed(TfrmLogger &w, const QList<QByteArray> &lines)
{
    QByteArray b;
    for (const QByteArray &l : lines)
        b += l + "\r";
    w.ReceiveBytes(b);
}

QString Cell(TfrmLogger &w, int row, int column)
{
    return w.lstvwCounts->topLevelItem(row)->text(column);
}

int DisplayLines(QPlainTextEdit *memo)
{
    int n = 0;
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
        n += b.layout()->lineCount();
    return n;
}
} // namespace

void tst_MainLoggerForm::initTestCase()
{
    InstallFontSubstitutions(); // the program's fonts
    std::signal(SIGXFSZ, SIG_IGN);
}

void tst_MainLoggerForm::init()
{
    // grph.cfg lives in the current folder: each test has its own.
    FFiles = std::make_unique<TestFiles>();
    FOldDir = QDir::currentPath();
    QDir::setCurrent(FFiles->Path(""));
    qunsetenv("VARLUNE_TEST_CAMERA");
    for (int n = 1; n <= 8; ++n)
        qputenv(QStringLiteral("VARLUNE_COM%1").arg(n).toLatin1(), FFiles->Path("no-such-device").toLocal8Bit());
}

void tst_MainLoggerForm::cleanup()
{
    QDir::setCurrent(FOldDir);
    FFiles.reset();
}

void tst_MainLoggerForm::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");    // short hint
    QTest::addColumn<QString>("status"); // long hint
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("visible");
    QTest::newRow("Save As") << "actnFileSaveAs"
                             << "Save &As..."
                             << "Save As"
                             << "Saves the active file with a new name"
                             << "File" << true;
    QTest::newRow("Exit") << "FileExit1"
                          << "E&xit"
                          << "Exit"
                          << "Quits the application"
                          << "File" << true;
    QTest::newRow("Start") << "actnLogStart"
                           << "&Start"
                           << "Start"
                           << ""
                           << "Logging" << true;
    QTest::newRow("Stop") << "actnLogStop"
                          << "&Stop"
                          << "Stop"
                          << ""
                          << "Logging" << false;
    QTest::newRow("Configuration") << "actnLogConfig"
                                   << "&Configuration"
                                   << "Configuration"
                                   << ""
                                   << "Logging" << true;
    QTest::newRow("Debug") << "actnDebug"
                           << "&Debug"
                           << "Display debug window"
                           << "Display debug window"
                           << "Logging" << true;
    QTest::newRow("About") << "actnHelpAbout"
                           << "&About"
                           << "About"
                           << ""
                           << "Help" << true;
}

void tst_MainLoggerForm::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    QFETCH(QString, status);
    QFETCH(QString, category);
    QFETCH(bool, visible);
    TfrmLogger w;
    auto *a = w.findChild<QAction *>(name);
    QVERIFY(a);
    QCOMPARE(a->text(), caption);
    QCOMPARE(a->toolTip(), tip);
    QCOMPARE(a->statusTip(), status);
    QCOMPARE(a->property("Category").toString(), category);
    QCOMPARE(a->isVisible(), visible);
    if (visible)
        QVERIFY(a->isEnabled());
}

void tst_MainLoggerForm::design()
{
    TfrmLogger w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Logger"));
    QCOMPARE(w.labEvents->text(), QStringLiteral("Events In Progress: 0"));
    QCOMPARE(w.labEvents->textFormat(), Qt::PlainText);
    QCOMPARE(w.GroupBox1->title(), QStringLiteral(" Counts "));
    QCOMPARE(w.GroupBox2->title(), QStringLiteral(" Recent Events "));
    QCOMPARE(w.ToolBar1->height(), 29);
    QCOMPARE(w.Panel1->width(), 217);

    QTreeWidget *c = w.lstvwCounts;
    QCOMPARE(c->headerItem()->text(0), QStringLiteral("Channel"));
    QCOMPARE(c->headerItem()->text(1), QStringLiteral("Up"));
    QCOMPARE(c->headerItem()->text(2), QStringLiteral("Down"));
    QCOMPARE(c->columnWidth(0), 80);
    QCOMPARE(c->topLevelItemCount(), 4);
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(Cell(w, r, 0), QStringLiteral("Channel %1").arg(r + 1));
        QCOMPARE(Cell(w, r, 1), QStringLiteral("0"));
        QCOMPARE(Cell(w, r, 2), QStringLiteral("0"));
        QVERIFY(c->topLevelItem(r)->textAlignment(1) & Qt::AlignRight);
    }
    QVERIFY(w.memEvents->isReadOnly());
    QCOMPARE(w.memEvents->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w.memRaw->MaxLines(), TfrmLogger::RawHistoryLines);
    QVERIFY(w.pnlRaw->isHidden());
    QVERIFY(!w.Session()->PictureTick().isActive());
    QCOMPARE(w.Session()->PictureTick().interval(), 200);
    QCOMPARE(w.RkPictureLog1->PictureCount(), 20);
    QCOMPARE(w.RkPictureLog1->DateFormat(), QStringLiteral("yymmddhhnnss"));
    QVERIFY(!w.RkPictureLog1->Enabled());
    QCOMPARE(w.RkPictureLog1->VideoCap(), w.CameraForm()->VideoCap1()->Session());
    const QString programDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QCOMPARE(w.RkPictureLog1->BufferDirectory(), programDir);
    QCOMPARE(w.RkPictureLog1->PictureDirectory(), programDir);
    QCOMPARE(w.SaveDialog1.Title, QStringLiteral("Save Log File"));
    QCOMPARE(w.SaveDialog1.DefaultExt, QStringLiteral("lg2"));
    QCOMPARE(w.SaveDialog1.Filter, QStringLiteral("Brenmoor Log Files (*.lg2)|*.lg2|All Files (*.*)|*.*"));
    QVERIFY(!w.SaveDialog1.OverwritePrompt);
    QVERIFY(w.LogFileName().isEmpty());
    QCOMPARE(w.EventChannel(), 1);

    // The serial port as designed.
    TComPort *p = w.ApdComPort1;
    QCOMPARE(p->ComNumber(), 1);
    QCOMPARE(p->Baud(), 9600);
    QCOMPARE(p->Parity(), int(TComPort::pEven));
    QCOMPARE(p->DataBits(), 7);
    QCOMPARE(p->StopBits(), 1);
    QCOMPARE(p->InSize(), 406);
    QVERIFY(p->HWFlow());
    QCOMPARE(p->BufferFull(), 365);
    QCOMPARE(p->BufferResume(), 36);
    QVERIFY(!p->Open());
    QVERIFY(w.ApdSLController1->Monitoring());
    QCOMPARE(w.apdslTx->size(), QSize(16, 16));
    QCOMPARE(w.apdslRx->Glyph().size(), QSize(32, 16));

    // Menus: File, Logging, Help with their items in order.
    QStringList menus;
    for (QAction *m : w.MainMenu1->actions()) {
        QStringList items;
        for (QAction *i : m->menu()->actions())
            items << (i->isSeparator() ? QStringLiteral("-") : i->objectName());
        menus << m->text() + QLatin1Char(':') + items.join(QLatin1Char(','));
    }
    QCOMPARE(menus,
             (QStringList{"&File:actnFileSaveAs,-,FileExit1",
                          "&Logging:actnLogStart,actnLogStop,-,actnLogConfig,actnDebug", "&Help:actnHelpAbout"}));
    // The tool bar in its order.
    QStringList tools;
    for (QAction *a : w.ToolBar1->actions()) {
        QWidget *wid = w.ToolBar1->widgetForAction(a);
        tools << (a->isSeparator()                   ? QStringLiteral("-")
                  : a->objectName().isEmpty() && wid ? wid->objectName()
                                                     : a->objectName());
    }
    QCOMPARE(tools, (QStringList{"actnFileSaveAs", "-", "actnLogStart", "actnLogStop", "-", "actnLogConfig",
                                 "actnDebug", "-", "labTx", "apdslTx", "labRx", "apdslRx", "-", "actnHelpAbout"}));
}

void tst_MainLoggerForm::debugWidths()
{
    TfrmLogger w;
    w.show();
    QCOMPARE(w.width(), 217);
    w.actnDebug->trigger();
    QVERIFY(w.DebugVisible());
    QVERIFY(w.pnlRaw->isVisible());
    QCOMPARE(w.width(), 217 + 350);
    w.actnDebug->trigger();
    QVERIFY(!w.DebugVisible());
    QVERIFY(w.pnlRaw->isHidden());
    QCOMPARE(w.width(), 217);
}

void tst_MainLoggerForm::saveAs_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QList<int>>("answers"); // to the append question, in order; -1: cancel the dialog
    QTest::addColumn<bool>("kept");          // the chosen name is the log file afterwards
    QTest::addColumn<int>("dialogs");
    QTest::newRow("new file") << false << QList<int>{} << true << 1;
    QTest::newRow("existing, Yes appends") << true << QList<int>{mrYes} << true << 1;
    QTest::newRow("existing, No asks again, then Yes") << true << QList<int>{mrNo, mrYes} << true << 2;
    QTest::newRow("existing, No, then cancel") << true << QList<int>{mrNo, -1} << false << 2;
    QTest::newRow("cancel") << false << QList<int>{-1} << false << 1;
}

void tst_MainLoggerForm::saveAs()
{
    QFETCH(bool, exists);
    QFETCH(QList<int>, answers);
    QFETCH(bool, kept);
    QFETCH(int, dialogs);
    const QString path = exists ? FFiles->Write("old.lg2", "S x\r\n") : FFiles->Path("new.lg2");
    TfrmLogger w;
    ScriptedFileDialogs files;
    ScriptedResponder boxes;
    if (answers.value(0) == -1)
        files.Cancel();
    else
        files.Choose(path);
    for (int a : answers) {
        if (a == -1)
            continue;
        boxes.Expect(path + QStringLiteral(" exists.\nDo you wish to append to this file?"), a);
        if (a == mrNo)
            answers.last() == -1 ? files.Cancel() : files.Choose(path);
    }
    w.actnFileSaveAs->trigger();
    QVERIFY(files.Done());
    QVERIFY(boxes.Done());
    QCOMPARE(files.Requests().size(), dialogs);
    QCOMPARE(files.Requests().first().Title, QStringLiteral("Save Log File"));
    QCOMPARE(w.LogFileName(), kept ? path : QString());
    for (const auto &b : boxes.Boxes())
        QCOMPARE(b.Buttons, mbYes | mbNo);
    // Choosing writes nothing.
    QCOMPARE(ReadAll(path), exists ? QByteArray("S x\r\n") : QByteArray("<missing>"));
}

void tst_MainLoggerForm::startAsksForFileFirst()
{
    TfrmLogger w;
    ScriptedFileDialogs files;
    files.Cancel();
    w.actnLogStart->trigger();
    QVERIFY(files.Done());
    QVERIFY(!w.Logging());
    QVERIFY(w.actnLogStart->isVisible());
    QVERIFY(!w.ApdComPort1->Open());
}

void tst_MainLoggerForm::startWithNameFromConfig()
{
    TestFiles dev;
    TPtyPair pty(dev.Path(""));
    QVERIFY(pty.Start());
    qputenv("VARLUNE_COM1", pty.LoggerEnd().toLocal8Bit());
    const QString log = FFiles->Write("fish.lg2", "F 1\r\n");
    FFiles->Write("grph.cfg", "logfile : " + log.toLocal8Bit() + "\r\n");
    TfrmLogger w;
    ScriptedFileDialogs files; // no dialog may open
    w.actnLogStart->trigger();
    QVERIFY(w.Logging());
    QVERIFY(w.ApdComPort1->Connected());
    QVERIFY(!w.actnLogStart->isVisible());
    QVERIFY(w.actnLogStop->isVisible());
    QVERIFY(!w.actnLogConfig->isEnabled());
    QVERIFY(!w.actnFileSaveAs->isEnabled());
    QCOMPARE(w.labEvents->text(), QStringLiteral("Events in Progress: 0"));
    QVERIFY(!w.labStatus->text().isEmpty()); // the pty's refusal of 7E1, as a line, not a box

    QVERIFY(pty.Send(S1 + "\rD AB\rF 1\r"));
    QVERIFY(WaitForFileSize(log, 5 + S1.size() + 2 + 6 + 5));
    QCOMPARE(ReadAll(log), QByteArray("F 1\r\n") + S1 + "\r\nD AB\r\nF 1\r\n");
    QCOMPARE(Cell(w, 0, 1), QStringLiteral("1"));

    w.actnLogStop->trigger();
    QVERIFY(!w.Logging());
    QVERIFY(!w.ApdComPort1->Open());
    QVERIFY(w.actnLogStart->isVisible());
    QVERIFY(w.actnLogConfig->isEnabled());
    QVERIFY(w.actnFileSaveAs->isEnabled());
}

void tst_MainLoggerForm::startWithMissingPort()
{
    FFiles->Write("grph.cfg", "logfile : " + FFiles->Path("x.lg2").toLocal8Bit() + "\r\n");
    TfrmLogger w;
    ScriptedResponder boxes;
    boxes.AllowAny();
    w.actnLogStart->trigger();
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(boxes.Boxes().first().Kind, TMsgDlgType::Error);
    QVERIFY2(boxes.Boxes().first().Text.contains(QStringLiteral("no-such-device")), qPrintable(boxes.Texts().join("")));
    // Logging, with nothing arriving; Stop goes back.
    QVERIFY(w.Logging());
    QVERIFY(w.actnLogStop->isVisible());
    w.actnLogStop->trigger();
    QVERIFY(!w.Logging());
}

void tst_MainLoggerForm::portLostAndBack()
{
    TestFiles dev;
    TPtyPair pty(dev.Path(""));
    QVERIFY(pty.Start());
    qputenv("VARLUNE_COM1", pty.LoggerEnd().toLocal8Bit());
    const QString log = FFiles->Path("fish.lg2");
    TfrmLogger w;
    w.SetLogFileName(log);
    ScriptedResponder boxes; // no box, however long the device is away
    w.actnLogStart->trigger();
    QVERIFY(pty.Send(S1 + "\rD A"));
    QVERIFY(QTest::qWaitFor([&] { return w.Stream().CurrentLine() == "D A"; }, 10000));
    pty.Stop();
    QVERIFY(QTest::qWaitFor([&] { return w.labStatus->text().contains(QStringLiteral(" lost ")); }, 10000));
    QVERIFY(w.Logging());
    QVERIFY(pty.Start());
    QVERIFY(QTest::qWaitFor([&] { return w.labStatus->text().endsWith(QStringLiteral(" is back")); }, 10000));
    // The half line is not glued to what comes after the return: both halves go, and
    // that is said once.
    QVERIFY(pty.Send("B\rF 1\r"));
    QVERIFY(WaitForFileSize(log, S1.size() + 2 + 5));
    QCOMPARE(ReadAll(log), CrLf({S1, "F 1"}));
    QVERIFY2(w.memEvents->toPlainText().contains(QStringLiteral("*** 4 bytes dropped")),
             qPrintable(w.memEvents->toPlainText()));
    QCOMPARE(w.memEvents->toPlainText().count(QStringLiteral("bytes dropped")), 1);
    QVERIFY(boxes.Boxes().isEmpty());
}

void tst_MainLoggerForm::countsAndRecentEvents()
{
    TfrmLogger w;
    w.show();
    Feed(w, {S2, "S 01/02/25 10:11:14  84 2 U  97", "S 01/02/25 10:11:14  84 3 E  97",
             "S 01/13/25 10:11:14  84 1 U  97", "S 01/02/25 10:11:14  84 5 D  97"});
    QCOMPARE(Cell(w, 1, 1), QStringLiteral("1"));
    QCOMPARE(Cell(w, 1, 2), QStringLiteral("1"));
    QCOMPARE(Cell(w, 2, 1), QStringLiteral("1"));
    QCOMPARE(Cell(w, 0, 1), QStringLiteral("0")); // month 13: not counted
    QCOMPARE(Cell(w, 3, 2), QStringLiteral("0"));
    QCOMPARE(w.labEvents->text(), QStringLiteral("Events in Progress: 4")); // channel 5 opens nothing
    const QStringList shown = w.memEvents->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), 5);
    QCOMPARE(shown.first(), QString::fromLatin1(S2.mid(2)));
    QCOMPARE(shown.last(), QStringLiteral("01/02/25 10:11:14  84 5 D  97"));
    Feed(w, {"F 2", "F 3", "F 1"});
    QCOMPARE(w.labEvents->text(), QStringLiteral("Events in Progress: 0"));
    // A counter's banner is no record: said in the recent events, not counted, not shown as one.
    Feed(w, {"COUNTER V2.1 RESTART", "S 01/02/25 10:11:15  84 2 U  97"});
    QVERIFY2(w.memEvents->toPlainText().endsWith(
                 QStringLiteral("*** a line that is no record dropped (21 bytes): \"COUNTER V2.1 RESTART\"\n"
                                "01/02/25 10:11:15  84 2 U  97")),
             qPrintable(w.memEvents->toPlainText()));
    QCOMPARE(Cell(w, 1, 1), QStringLiteral("2"));
    QCOMPARE(w.Status().DroppedNoiseLines, 1);
}

void tst_MainLoggerForm::recentEventsCap()
{
    TfrmLogger w;
    w.show();
    for (int i = 0; i < 101; ++i)
        Feed(w, {QStringLiteral("S 01/02/25 10:11:12 %1 1 U  97").arg(i, 3).toLatin1()});
    const QStringList shown = w.memEvents->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), 100);
    QCOMPARE(shown.first(), QStringLiteral("01/02/25 10:11:12   1 1 U  97"));
    QCOMPARE(shown.last(), QStringLiteral("01/02/25 10:11:12 100 1 U  97"));
    QCOMPARE(DisplayLines(w.memEvents), 100);

    // A wrapped entry counts once per display line; deleting takes only its first line.
    Feed(w, {"S " + QByteArray(400, 'x')});
    const int wrapped = w.memEvents->document()->lastBlock().layout()->lineCount();
    QVERIFY(wrapped >= 2);
    for (int i = 0; i < 99; ++i)
        Feed(w, {"S 01/02/25 10:11:12  84 1 U  97"});
    // The oldest short entries went one per start record; the long one lost its first line.
    QVERIFY(DisplayLines(w.memEvents) <= 100 + wrapped);
    QVERIFY(!w.memEvents->document()->firstBlock().text().startsWith(QStringLiteral("01/02/25 10:11:12 ")));
}

void tst_MainLoggerForm::rawViewAppendsAndIsBounded()
{
    TfrmLogger w;
    Feed(w, {"D AB"});
    QCOMPARE(w.memRaw->Text(), QString()); // Debug off: not shown
    w.SetDebug(true);
    w.ReceiveBytes("D C");
    w.ReceiveBytes("D\r\nF 1\r");
    QCOMPARE(w.memRaw->Text(), QStringLiteral("D CD\nF 1\n"));
    w.SetDebug(false);
    w.ReceiveBytes("D E\r");
    QCOMPARE(w.memRaw->Text(), QStringLiteral("D CD\nF 1\n")); // kept while hidden
    w.SetDebug(true);
    QByteArray many;
    for (int i = 0; i < TfrmLogger::RawHistoryLines + 50; ++i)
        many += "D " + QByteArray::number(i) + "\r";
    w.ReceiveBytes(many);
    QCOMPARE(w.memRaw->LineCount(), TfrmLogger::RawHistoryLines);
    // The newest lines, in order; the line after the last break is still empty.
    QCOMPARE(w.memRaw->Line(w.memRaw->LineCount() - 2), "D " + QByteArray::number(TfrmLogger::RawHistoryLines + 49));
    QCOMPARE(w.memRaw->Line(0), "D " + QByteArray::number(51)); // and the empty line after the last break
    QCOMPARE(w.memRaw->Line(w.memRaw->LineCount() - 1), QByteArray());

    // A stream without line ends: the view keeps the start of the line, not all of it.
    const QByteArray endless(300000, 'p');
    for (int i = 0; i < 10; ++i)
        w.ReceiveBytes(endless);
    QCOMPARE(w.memRaw->Line(w.memRaw->LineCount() - 1), QByteArray(TRawView::MaxLineBytes, 'p'));
    QVERIFY(w.Stream().CurrentLine().size() <= TCounterStream::MaxLineLength);
    w.ReceiveBytes("\rD Z\r");
    QCOMPARE(w.memRaw->Line(w.memRaw->LineCount() - 2), "D Z");
    QCOMPARE(w.Stream().DroppedLines(), 1);
}

void tst_MainLoggerForm::closeWritesPendingText()
{
    const QString log = FFiles->Path("fish.lg2");
    {
        TfrmLogger w;
        w.SetLogFileName(log);
        // The second event is complete, the first not: nothing written yet.
        Feed(w, {S1, S2, "D AB", "F 2"});
        w.ReceiveBytes("D CD"); // a partial line is no line
        QCOMPARE(ReadAll(log), QByteArray("<missing>"));
        w.close();
    }
    QCOMPARE(ReadAll(log), CrLf({S1, S2, "D AB", "F 2"}));
}

void tst_MainLoggerForm::configRoundTrip()
{
    QDir().mkpath(FFiles->Path("buf"));
    const QByteArray cfg =
        CrLf({"  PORT :  3 ", "baud : 19200", "printer : 1", "samplerate : 4",
              "logfile : " + FFiles->Path("fish.lg2").toLocal8Bit(), "chan : 2", "camera : Nothing Installed",
              "cameraenabled : Y", "camerabuff : " + FFiles->Path("buf").toLocal8Bit(), "camerastore : C:\\Store\\"});
    FFiles->Write("grph.cfg", cfg);
    {
        TfrmLogger w;
        QCOMPARE(w.ConfigError(), QString());
        QCOMPARE(w.ApdComPort1->ComNumber(), 3);
        QCOMPARE(w.ApdComPort1->Baud(), 19200);
        QCOMPARE(w.LogFileName(), FFiles->Path("fish.lg2"));
        QCOMPARE(w.EventChannel(), 2);
        QCOMPARE(w.CameraForm()->VideoCap1()->DriverIndex(), -1); // no such device
        QVERIFY(w.RkPictureLog1->Enabled());
        QCOMPARE(w.RkPictureLog1->BufferDirectory(), FFiles->Path("buf") + QLatin1Char('/'));
        QCOMPARE(w.RkPictureLog1->PictureDirectory(), QStringLiteral("C:\\Store\\/"));
        // Chosen in the dialog, but not kept: the design's values come back.
        w.ApdComPort1->SetDataBits(8);
        w.ApdComPort1->SetParity(TComPort::pOdd);
        w.ApdComPort1->SetBaud(4800);
    }
    QCOMPARE(ReadAll(FFiles->Path("grph.cfg")),
             CrLf({"port : 3", "baud : 4800", "printer : 1", "samplerate : 4",
                   "logfile : " + FFiles->Path("fish.lg2").toLocal8Bit(), "chan : 2", "camera : ", "cameraenabled : Y",
                   "camerabuff : " + FFiles->Path("buf/").toLocal8Bit(), "camerastore : C:\\Store\\/"}));
    TfrmLogger again;
    QCOMPARE(again.ApdComPort1->DataBits(), 7);
    QCOMPARE(again.ApdComPort1->Parity(), int(TComPort::pEven));
    QCOMPARE(again.ApdComPort1->Baud(), 4800);
    QCOMPARE(again.ApdComPort1->ComNumber(), 3);
}

void tst_MainLoggerForm::badConfigLine()
{
    const QByteArray cfg = "port : 2\r\nchan : two\r\ncamerastore : /keep/this/\r\n";
    FFiles->Write("grph.cfg", cfg);
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("grph.cfg: line 2, chan: 'two' is not a valid integer value"));
    int opened = 0;
    QTimer::singleShot(0, this, [&] {
        if (QApplication::activeModalWidget())
            ++opened, QApplication::activeModalWidget()->close();
    });
    TfrmLogger::ShowLogger(nullptr, nullptr);
    QVERIFY(boxes.Done());
    QCOMPARE(opened, 0);
    // The file keeps every setting it holds.
    QCOMPARE(ReadAll(FFiles->Path("grph.cfg")), cfg);
}

void tst_MainLoggerForm::unsavableConfig()
{
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Unable to save defaults"));
    {
        TfrmLogger w;
        // The disk is full: no file may grow beyond a few bytes.
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        rlimit tight = old;
        tight.rlim_cur = 10;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &tight) == 0);
        w.SaveConfig();
        QVERIFY(setrlimit(RLIMIT_FSIZE, &old) == 0);
        QVERIFY(boxes.Done());
        boxes.Expect(QStringLiteral("unused")); // destruction writes it fine
    }
    QCOMPARE(boxes.Boxes().size(), 1);
    QCOMPARE(ReadAll(FFiles->Path("grph.cfg")).count("\r\n"), 10);
    QCOMPARE(boxes.Boxes().first().Kind, TMsgDlgType::Error);
}

void tst_MainLoggerForm::connDialogLoadAndStore()
{
    TfrmLogger w;
    TfrmConn conn(&w);
    QCOMPARE(conn.windowTitle(), QStringLiteral("Configuration"));
    QCOMPARE(conn.cboxBaud->count(), 7);
    QCOMPARE(conn.cboxParity->itemText(4), QStringLiteral("Space"));
    QVERIFY(conn.cboxStopBits->isEditable());
    QVERIFY(!conn.btbtnConfig->isEnabled());
    QVERIFY(conn.edtBufferDir->isReadOnly());
    QCOMPARE(conn.cboxCamera->count(), 0); // no capture drivers
    QCOMPARE(conn.cboxCamera->currentIndex(), -1);

    w.RkPictureLog1->SetBufferDirectory(QStringLiteral("/b"));
    w.ApdComPort1->SetBaud(2400);
    conn.cboxPort->addItem(QStringLiteral("COM 3"));
    conn.LoadSettings(w.ApdComPort1, 4, w.RkPictureLog1);
    QCOMPARE(conn.cboxBaud->currentText(), QStringLiteral("2400"));
    QCOMPARE(conn.cboxData->currentText(), QStringLiteral("7"));
    QCOMPARE(conn.cboxParity->currentText(), QStringLiteral("Even"));
    QCOMPARE(conn.cboxStopBits->currentText(), QStringLiteral("1"));
    QCOMPARE(conn.cboxChan->currentText(), QStringLiteral("Chan 4"));
    QCOMPARE(conn.edtBufferDir->text(), QStringLiteral("/b/"));
    QCOMPARE(conn.cboxPort->currentIndex(), -1); // COM1 is not in the list

    conn.cboxPort->setCurrentIndex(0);
    conn.cboxBaud->setCurrentIndex(conn.cboxBaud->findText(QStringLiteral("19200")));
    conn.cboxData->setCurrentIndex(1);
    conn.cboxParity->setCurrentIndex(1);
    conn.cboxStopBits->setEditText(QStringLiteral("2"));
    conn.cboxChan->setCurrentIndex(1);
    conn.chkbxEnabled->setChecked(true);
    int channel = 4;
    conn.StoreSettings(w.ApdComPort1, channel, w.RkPictureLog1);
    QCOMPARE(w.ApdComPort1->ComNumber(), 3);
    QCOMPARE(w.ApdComPort1->Baud(), 19200);
    QCOMPARE(w.ApdComPort1->DataBits(), 8);
    QCOMPARE(w.ApdComPort1->Parity(), int(TComPort::pOdd));
    QCOMPARE(w.ApdComPort1->StopBits(), 2);
    QCOMPARE(channel, 2);
    QVERIFY(w.RkPictureLog1->Enabled());

    // A typed stop bits value that is no number stops there; earlier steps stay stored.
    conn.cboxBaud->setCurrentIndex(0);
    conn.cboxStopBits->setEditText(QStringLiteral("one"));
    conn.cboxChan->setCurrentIndex(0);
    try {
        conn.StoreSettings(w.ApdComPort1, channel, w.RkPictureLog1);
        QFAIL("no error");
    } catch (const EConvertError &e) {
        QCOMPARE(e.Message(), QStringLiteral("'one' is not a valid integer value"));
    }
    QCOMPARE(w.ApdComPort1->Baud(), 300);
    QCOMPARE(channel, 2);
}

void tst_MainLoggerForm::connChannelOutsideRange()
{
    // grph.cfg refuses such a channel: the dialog is given one directly.
    TfrmLogger w;
    TfrmConn conn(&w);
    conn.cboxPort->addItem(QStringLiteral("COM 1"));
    conn.LoadSettings(w.ApdComPort1, 7, w.RkPictureLog1);
    QCOMPARE(conn.cboxChan->currentIndex(), -1);
    int channel = 7;
    conn.StoreSettings(w.ApdComPort1, channel, w.RkPictureLog1);
    QCOMPARE(channel, 0);
}

void tst_MainLoggerForm::connNoPortListed()
{
    TfrmLogger w;
    TfrmConn conn(&w);
    QCOMPARE(conn.cboxPort->count(), 0);
    QCOMPARE(conn.labPortDevice->text(), QStringLiteral("No serial device found"));
    conn.LoadSettings(w.ApdComPort1, 1, w.RkPictureLog1);
    conn.cboxBaud->setCurrentIndex(0);
    int channel = 1;
    QVERIFY_THROWS_EXCEPTION(EConvertError, conn.StoreSettings(w.ApdComPort1, channel, w.RkPictureLog1));
    QCOMPARE(w.ApdComPort1->Baud(), 9600); // nothing changed
}

void tst_MainLoggerForm::connPortListAndDevice()
{
    TestFiles dev;
    TPtyPair pty(dev.Path(""));
    QVERIFY(pty.Start());
    qputenv("VARLUNE_COM2", pty.LoggerEnd().toLocal8Bit());
    qputenv("VARLUNE_COM5", pty.LoggerEnd().toLocal8Bit());
    TfrmLogger w;
    w.ApdComPort1->SetComNumber(5);
    TfrmConn conn(&w);
    QCOMPARE(conn.cboxPort->count(), 2);
    QCOMPARE(conn.cboxPort->itemText(0), QStringLiteral("COM 2"));
    QCOMPARE(conn.cboxPort->itemText(1), QStringLiteral("COM 5"));
    conn.LoadSettings(w.ApdComPort1, 1, w.RkPictureLog1);
    QCOMPARE(conn.cboxPort->currentText(), QStringLiteral("COM 5"));
    QCOMPARE(conn.labPortDevice->text(), QStringLiteral("COM 5 is ") + pty.LoggerEnd());
    QCOMPARE(ComDevice(2), pty.LoggerEnd());
    QVERIFY(ComPortAvailable(2));
    QVERIFY(!ComPortAvailable(3));
}

void tst_MainLoggerForm::connCameraCancel()
{
    qputenv("VARLUNE_TEST_CAMERA", "1");
    TfrmLogger w;
    TVideoCap *cap = w.CameraForm()->VideoCap1();
    QCOMPARE(cap->DriverIndex(), -1);
    TfrmConn conn(&w);
    QVERIFY(conn.cboxCamera->count() >= 1);
    const int pattern = conn.cboxCamera->findText(QStringLiteral("Varlune test pattern"));
    QVERIFY(pattern >= 0);
    conn.LoadSettings(w.ApdComPort1, 1, w.RkPictureLog1);
    conn.cboxCamera->setCurrentIndex(pattern);
    conn.cboxCameraChange();
    QCOMPARE(cap->DriverIndex(), pattern);
    QVERIFY(cap->VideoPreview());
    conn.btbtnCancel->click();
    QCOMPARE(conn.result(), int(QDialog::Rejected));
    QCOMPARE(cap->DriverIndex(), -1);
}

void tst_MainLoggerForm::selDir()
{
    QDir().mkpath(FFiles->Path("a/b"));
    {
        TfrmSelDir d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Select Directory"));
        QCOMPARE(d.StShellTreeView1->indentation(), 19);
        d.SetFolder(FFiles->Path("a/b"));
        QCOMPARE(d.SelectedFolder(), FFiles->Path("a/b"));
        d.resize(500, 400);
        d.show();
        QCOMPARE(d.btnOK->geometry().bottom(), 400 - 8 - 1);
        QCOMPARE(d.btnOK->x(), 8);
        QCOMPARE(d.StShellTreeView1->width(), 500 - 16);
    }
    {
        ScriptedResponder boxes;
        boxes.AllowAny();
        TfrmSelDir d;
        d.SetFolder(FFiles->Path("missing"));
        QCOMPARE(boxes.Boxes().size(), 1);
        QCOMPARE(boxes.Boxes().first().Kind, TMsgDlgType::Error);
        QCOMPARE(d.SelectedFolder(), QDir::homePath());
    }
    // Browsing from the dialog: OK gives the picked folder, Cancel the start folder.
    TfrmLogger w;
    TfrmConn conn(&w);
    QTimer::singleShot(0, this, [&] {
        auto *d = qobject_cast<TfrmSelDir *>(QApplication::activeModalWidget());
        if (d)
            d->btnOK->click();
    });
    QCOMPARE(conn.BrowseForDirectory(FFiles->Path("a")), FFiles->Path("a"));
    QTimer::singleShot(0, this, [&] {
        if (auto *d = qobject_cast<TfrmSelDir *>(QApplication::activeModalWidget())) {
            d->SetFolder(FFiles->Path("a/b"));
            d->btnCancel->click();
        }
    });
    QCOMPARE(conn.BrowseForDirectory(FFiles->Path("a")), FFiles->Path("a"));
}

void tst_MainLoggerForm::picturesWhileLogging()
{
    qputenv("VARLUNE_TEST_CAMERA", "1");
    TestFiles dev;
    TPtyPair pty(dev.Path(""));
    QVERIFY(pty.Start());
    qputenv("VARLUNE_COM1", pty.LoggerEnd().toLocal8Bit());
    QDir().mkpath(FFiles->Path("buf"));
    QDir().mkpath(FFiles->Path("store"));
    FFiles->Write("grph.cfg", CrLf({"logfile : " + FFiles->Path("fish.lg2").toLocal8Bit(), "chan : 3",
                                    "camera : Varlune test pattern", "cameraenabled : Y",
                                    "camerabuff : " + FFiles->Path("buf").toLocal8Bit(),
                                    "camerastore : " + FFiles->Path("store").toLocal8Bit()}));
    TfrmLogger w;
    w.show();
    w.actnLogStart->trigger();
    QVERIFY(w.Logging());
    QVERIFY(w.CameraForm()->isVisible());
    QVERIFY(w.CameraForm()->VideoCap1()->VideoPreview());
    QVERIFY(QTest::qWaitFor([&] { return QDir(FFiles->Path("buf")).entryList(QDir::Files).size() == 20; }, 15000));
    QVERIFY(pty.Send("S 01/02/25 10:11:12  84 3 U  97\rF 3\rS 01/02/25 10:11:12  84 1 U  97\rF 1\r"));
    const QDir store(FFiles->Path("store"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList f = store.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return f.size() == 1 && QDir(store.filePath(f[0])).entryList(QDir::Files).size() == 20;
        },
        15000));
    w.actnLogStop->trigger();
    QVERIFY(!w.CameraForm()->isVisible());
    QVERIFY(!w.CameraForm()->VideoCap1()->VideoPreview());
    QCOMPARE(store.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1); // channel 1 made none
}

void tst_MainLoggerForm::logButtonOpensLogger()
{
    TfrmLogSelect dialog;
    QWidget *owner = nullptr;
    SetLogWindowOpener([&](QWidget *o) { owner = o; });
    dialog.findChild<QPushButton *>(QStringLiteral("btbtnLog"))->click();
    QCOMPARE(owner, &dialog);

    // The real opener: a modal logger owned by the dialog, its About going to the handler.
    QObject *aboutSender = nullptr;
    QPointer<TfrmLogger> shown;
    SetLogWindowOpener([&](QWidget *o) { TfrmLogger::ShowLogger(o, [&](QObject *s) { aboutSender = s; }); });
    const TfrmLogger *seen = nullptr;
    QTimer::singleShot(0, this, [&] {
        shown = qobject_cast<TfrmLogger *>(QApplication::activeModalWidget());
        if (!shown)
            return;
        seen = shown;
        QCOMPARE(shown->parentWidget(), &dialog);
        shown->actnHelpAbout->trigger();
        shown->FileExit1->trigger();
    });
    dialog.findChild<QPushButton *>(QStringLiteral("btbtnLog"))->click();
    SetLogWindowOpener(nullptr);
    QVERIFY(seen);           // it was shown ...
    QVERIFY(shown.isNull()); // ... and destroyed when it closed
    QCOMPARE(aboutSender, static_cast<const QObject *>(seen));
}

void tst_MainLoggerForm::aboutWithoutHandler()
{
    TfrmLogger w;
    w.show();
    QString shown;
    QWidget *owner = nullptr;
    QTimer::singleShot(0, this, [&] {
        if (auto *about = dynamic_cast<TfrmAbout *>(QApplication::activeModalWidget())) {
            shown = about->windowTitle();
            owner = about->parentWidget();
            about->close();
        }
    });
    w.actnHelpAbout->trigger();
    QCOMPARE(shown, QStringLiteral("About"));
    QCOMPARE(owner, &w);
}

// The dialog starts in the log's own folder with its name; a bare name typed there is a
// file of that folder and gets the append question when it exists.
void tst_MainLoggerForm::saveAsStartsInTheLogFolder()
{
    QDir().mkpath(FFiles->Path("logs"));
    const QString other = FFiles->Write("logs/other.lg2", "S x\r\n");
    TfrmLogger w;
    w.SetLogFileName(FFiles->Path("logs/river.lg2"));
    ScriptedFileDialogs files;
    ScriptedResponder boxes;
    files.Choose(QStringLiteral("other.lg2"));
    boxes.Expect(other + QStringLiteral(" exists.\nDo you wish to append to this file?"), mrYes);
    w.actnFileSaveAs->trigger();
    QVERIFY(files.Done());
    QVERIFY(boxes.Done());
    QCOMPARE(files.Requests().first().InitialDir, FFiles->Path("logs"));
    QCOMPARE(files.Requests().first().InitialName, FFiles->Path("logs/river.lg2"));
    QCOMPARE(w.LogFileName(), other);

    // The default name is in the current folder, beside grph.cfg.
    TfrmLogger fresh;
    files.Cancel();
    fresh.actnFileSaveAs->trigger();
    QCOMPARE(files.Requests().last().InitialName, QDir::current().absoluteFilePath(QStringLiteral("grph.lg2")));
}

// The camera window opens beside the logger, never over it (nor over Stop), and keeps
// the place it was moved to from one Start to the next.
void tst_MainLoggerForm::cameraOutputBesideTheLogger()
{
    qputenv("VARLUNE_TEST_CAMERA", "1");
    TestFiles dev;
    TPtyPair pty(dev.Path(""));
    QVERIFY(pty.Start());
    qputenv("VARLUNE_COM1", pty.LoggerEnd().toLocal8Bit());
    FFiles->Write("grph.cfg",
                  CrLf({"logfile : " + FFiles->Path("fish.lg2").toLocal8Bit(), "camera : Varlune test pattern",
                        "cameraenabled : Y", "camerabuff : " + FFiles->Path("").toLocal8Bit()}));
    TfrmLogger w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.actnLogStart->trigger();
    TfrmCamera *camera = w.CameraForm();
    QVERIFY(camera->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(camera));
    const QRect logger = w.frameGeometry();
    QVERIFY(camera->frameGeometry().top() >= 0 && camera->frameGeometry().left() >= 0);
    QVERIFY2(!camera->frameGeometry().intersects(logger),
             qPrintable(QStringLiteral("camera %1,%2 %3x%4, logger %5,%6 %7x%8, screen %9x%10")
                            .arg(camera->frameGeometry().x())
                            .arg(camera->frameGeometry().y())
                            .arg(camera->frameGeometry().width())
                            .arg(camera->frameGeometry().height())
                            .arg(logger.x())
                            .arg(logger.y())
                            .arg(logger.width())
                            .arg(logger.height())
                            .arg(w.screen()->availableGeometry().width())
                            .arg(w.screen()->availableGeometry().height())));
    QWidget *stop = w.ToolBar1->widgetForAction(w.actnLogStop);
    QVERIFY(stop->isVisible());
    const QRect stopOnScreen(stop->mapToGlobal(QPoint(0, 0)), stop->size());
    QVERIFY(!camera->frameGeometry().intersects(stopOnScreen));

    w.actnLogStop->trigger();
    QVERIFY(!camera->isVisible());
    camera->move(40, 300); // where the user put it
    const QPoint placed = camera->pos();
    w.actnLogStart->trigger();
    QVERIFY(camera->isVisible());
    QCOMPARE(camera->pos(), placed);

    // The camera pulled out while logging: said on the status line, counted, tried again.
    QVERIFY(w.Status().CameraUp);
    static_cast<TTestPatternDriver *>(camera->VideoCap1()->Driver())->Unplug();
    QCOMPARE(w.labStatus->text(),
             QStringLiteral("camera Varlune test pattern lost: the device was removed; trying it again every 2 s"));
    QVERIFY(!w.Status().CameraUp);
    QCOMPARE(w.Status().CameraLosses, 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.labStatus->text(), QStringLiteral("camera Varlune test pattern is back"), 4000);
    QVERIFY(w.Status().CameraUp);
    QVERIFY(camera->VideoCap1()->VideoPreview());
    w.actnLogStop->trigger();
}

// The pseudo-terminal's refusal of 7E1 is said once per window, and goes after a while.
void tst_MainLoggerForm::portNoteOnceAndCleared()
{
    TestFiles dev;
    TPtyPair pty(dev.Path(""));
    QVERIFY(pty.Start());
    qputenv("VARLUNE_COM1", pty.LoggerEnd().toLocal8Bit());
    FFiles->Write("grph.cfg", CrLf({"logfile : " + FFiles->Path("fish.lg2").toLocal8Bit()}));
    TfrmLogger w;
    QCOMPARE(w.NoteTimer1.interval(), TfrmLogger::NoteSeconds * 1000);
    w.NoteTimer1.setInterval(300);
    w.actnLogStart->trigger();
    QVERIFY2(w.labStatus->text().contains(QLatin1String("refuses")), qPrintable(w.labStatus->text()));
    QTRY_VERIFY_WITH_TIMEOUT(w.labStatus->text().isEmpty(), 3000);
    w.actnLogStop->trigger();
    w.actnLogStart->trigger();
    QVERIFY(w.Logging());
    QVERIFY(w.labStatus->text().isEmpty()); // not said again
    w.actnLogStop->trigger();
}

// Configuration, Monitoring: off by default, served while the window is open, kept in
// grph.cfg as a line of its own, refused addresses said.
void tst_MainLoggerForm::monitoringFromTheWindow()
{
    QString taken;
    {
        TfrmLogger w;
        QVERIFY(w.Http().isEmpty());
        QVERIFY(!w.Monitor()->Listening());
        TfrmConn conn(&w);
        conn.SetHttp(QString());
        QVERIFY(!conn.chkbxHttp->isChecked());
        QVERIFY(!conn.edtHttp->isEnabled());
        conn.chkbxHttp->setChecked(true);
        QVERIFY(conn.edtHttp->isEnabled());
        conn.edtHttp->setText(QStringLiteral("example.org:80"));
        QVERIFY_THROWS_EXCEPTION(Exception, conn.Http());
        conn.edtHttp->setText(QStringLiteral("127.0.0.1:0"));
        QVERIFY_THROWS_EXCEPTION(Exception, conn.Http());

        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        taken = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        w.SetHttp(taken);
        QVERIFY(!w.Monitor()->Listening());
        QVERIFY2(w.labStatus->text().startsWith(QStringLiteral("Monitoring at %1: ").arg(taken)),
                 qPrintable(w.labStatus->text()));
        probe.close();
        w.SetHttp(taken); // tried again when asked again
        QVERIFY(w.Monitor()->Listening());
        QCOMPARE(w.labStatus->text(), QStringLiteral("Monitoring at http://%1/").arg(taken));
        Feed(w, {S1, "F 1", S2, "F 2"});
        const TLoggerStatus s = w.Status();
        QCOMPARE(s.Up[0], 1);
        QCOMPARE(s.Down[1], 1);
        QVERIFY(!s.PortUp);
    }
    QVERIFY(ReadAll(FFiles->Path("grph.cfg")).endsWith("\r\nhttp : " + taken.toLatin1() + "\r\n"));
    TfrmLogger again;
    QVERIFY(again.Monitor()->Listening());
    again.SetHttp(QString());
    QVERIFY(!again.Monitor()->Listening());
}

// Configuration, Log File: the chosen name gets the date; grph.cfg keeps the chosen name
// and a line of its own after the ten.
void tst_MainLoggerForm::newFileEachDayFromTheWindow()
{
    const QString chosen = FFiles->Path("river.lg2");
    const QString today = FFiles->Path("river-%1.lg2").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    {
        TfrmLogger w;
        TfrmConn conn(&w);
        QCOMPARE(conn.chkbxNewFileEachDay->text(), QStringLiteral("New log file each day"));
        conn.SetNewFileEachDay(false);
        QVERIFY(!conn.NewFileEachDay());
        conn.chkbxNewFileEachDay->setChecked(true);
        QVERIFY(conn.NewFileEachDay());

        w.SetLogFileName(chosen);
        QCOMPARE(w.Stream().CurrentLogFileName(), chosen);
        w.SetNewFileEachDay(true);
        QCOMPARE(w.LogFileName(), chosen);
        QCOMPARE(w.Stream().CurrentLogFileName(), today);
        Feed(w, {S1, "F 1"});
        QVERIFY(w.Stream().WaitForWrites());
        QCOMPARE(ReadAll(today), CrLf({S1, "F 1"}));
        QVERIFY(!QFile::exists(chosen));
    }
    const QByteArray cfg = ReadAll(FFiles->Path("grph.cfg"));
    QVERIFY2(cfg.contains("\r\nlogfile : " + chosen.toLocal8Bit() + "\r\n"), cfg.constData());
    QVERIFY2(cfg.endsWith("\r\nnewfileeachday : Y\r\n"), cfg.constData());
    TfrmLogger again;
    QVERIFY(again.NewFileEachDay());
    QCOMPARE(again.Stream().CurrentLogFileName(), today);
    again.SetNewFileEachDay(false);
    QCOMPARE(again.Stream().CurrentLogFileName(), chosen);
}

void tst_MainLoggerForm::exitEndsTheProgram_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps everything") << int(mrNo);
    QTest::newRow("Yes ends the program") << int(mrYes);
}

// File, Exit of a logger opened from the viewer, before the main window was even shown
// (graph 1's first dialog): the main window's question, then the program's end.
void tst_MainLoggerForm::exitEndsTheProgram()
{
    QFETCH(int, answer);
    TfMain main;
    TfrmLogger w(&main);
    w.show();
    ScriptedResponder boxes;
    boxes.Expect(QStringLiteral("Exiting Graphics Program. Are You Sure?"), answer);
    w.FileExit1->trigger();
    QVERIFY(boxes.Done());
    QCOMPARE(ProgramEndRequested(), answer == mrYes);
    QCOMPARE(w.isVisible(), answer != mrYes);
    if (answer == mrYes) {
        // The test goes on: a loop run to its end lets later loops run again.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
}

QTEST_MAIN(tst_MainLoggerForm)
#include "tst_MainLoggerForm.moc"
