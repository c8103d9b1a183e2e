#include "MainLoggerForm.h"

#include "CameraForm.h"
#include "ConnForm.h"
#include "RawView.h"
#include "capture/Videocap.h"
#include "dialogs/AboutForm.h"
#include "widgets/FormLayout.h"
#include "platform/Application.h"
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/StatusLight.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// At 96 dpi. The outer height is 381; the frame and caption take 31 of it.
constexpr int PanelWidth = 217;
constexpr int RawWidth = 350;
constexpr int ClientHeight = 350;
constexpr int ToolBarHeight = 29;

constexpr TControlPlace PanelPlaces[] = {
    {"labEvents", 8, 4, 200, 16},    {"GroupBox1", 2, 22, 213, 112}, {"lstvwCounts", 6, 16, 201, 88},
    {"GroupBox2", 2, 138, 213, 128}, {"memEvents", 6, 16, 201, 104}, {"labStatus", 4, 268, 209, 30},
};

template <class T> T *Make(QWidget *parent, const char *name)
{
    T *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QAction *MakeAction(QObject *owner, const char *name, const QString &caption, const QString &hint,
                    const QIcon &icon = QIcon())
{
    auto *a = new QAction(icon, caption, owner);
    a->setObjectName(QLatin1String(name));
    // "Short|Long": the short hint is the tool tip, the long one the status tip.
    if (!hint.isEmpty()) {
        a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(hint.contains(QLatin1Char('|')) ? hint.section(QLatin1Char('|'), 1) : hint);
    }
    return a;
}

int DisplayLines(QPlainTextEdit *memo)
{
    QTextDocument *doc = memo->document();
    int lines = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        doc->documentLayout()->blockBoundingRect(b); // lays the block out when it was not yet
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    }
    return lines;
}

// Removes the first display line: a whole entry, or the first line of a wrapped one.
void DeleteFirstDisplayLine(QPlainTextEdit *memo)
{
    QTextDocument *doc = memo->document();
    const QTextBlock first = doc->begin();
    QTextCursor c(doc);
    c.setPosition(first.position());
    const int lineCount = first.layout() ? first.layout()->lineCount() : 1;
    if (lineCount > 1) {
        c.setPosition(first.position() + first.layout()->lineAt(0).textLength(), QTextCursor::KeepAnchor);
    } else if (first.next().isValid()) {
        c.setPosition(first.next().position(), QTextCursor::KeepAnchor);
    } else {
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
}
} // namespace

TfrmLogger::TfrmLogger(QWidget *owner)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                         | Qt::WindowMinimizeButtonHint)
{
    // 1. The window from its design.
    BuildForm();
    // 2. The camera window, owned by the logger.
    FCameraForm = new TfrmCamera(this);
    // 3, 4. Pictures go to the program's folder until the configuration says otherwise.
    const QString programDir = WithTrailingDelimiter(QCoreApplication::applicationDirPath());
    RkPictureLog1->SetBufferDirectory(programDir);
    RkPictureLog1->SetPictureDirectory(programDir);
    FSession->SetCamera(FCameraForm->VideoCap1()->Session());
    // 5, 6.
    SetLogFileName(QString());
    FConfigFileName = QStringLiteral("grph.cfg");
    FEventChannel = 1;
    Stream().SetEventChannel(FEventChannel);
    Stream().SetMinFree(DefaultMinFreeMB * 1024 * 1024);
    // 7. A bad line ends the load; ShowLogger reports it and does not show the window.
    try {
        LoadConfig();
    } catch (const Exception &e) {
        FConfigError = e.Message();
        FConfigLoaded = false;
    }
    // 8.
    pnlRaw->hide();
    SetClientWidth(PanelWidth);
    // 9.
    ApdSLController1->SetMonitoring(true);
}

TfrmLogger::~TfrmLogger()
{
    FSession->PictureTick().stop();
    ApdComPort1->SetOpen(false);
    if (!FClosed)
        WritePendingAtClose();
    SaveConfig();
}

void TfrmLogger::ShowLogger(QWidget *owner, TNotifyEvent onAbout)
{
    auto *logger = new TfrmLogger(owner);
    logger->OnAbout = std::move(onAbout);
    if (!logger->ConfigError().isEmpty()) {
        const QString message = logger->ConfigError();
        delete logger;
        ShowErrorReport(message);
        return;
    }
    logger->exec();
    delete logger;
}

void TfrmLogger::BuildForm()
{
    setObjectName(QStringLiteral("frmLogger"));
    setWindowTitle(QStringLiteral("Logger"));
    setSizeGripEnabled(false);
    setFont(MakeFont(QStringLiteral("MS Sans Serif"), -11));
    QStyle *st = style();

    actnFileSaveAs = MakeAction(this, "actnFileSaveAs", QStringLiteral("Save &As..."),
                                QStringLiteral("Save As|Saves the active file with a new name"),
                                st->standardIcon(QStyle::SP_DialogSaveButton));
    FileExit1 = MakeAction(this, "FileExit1", QStringLiteral("E&xit"), QStringLiteral("Exit|Quits the application"));
    actnLogStart =
        MakeAction(this, "actnLogStart", QStringLiteral("&Start"), QString(), st->standardIcon(QStyle::SP_MediaPlay));
    actnLogStop =
        MakeAction(this, "actnLogStop", QStringLiteral("&Stop"), QString(), st->standardIcon(QStyle::SP_MediaStop));
    actnLogStop->setVisible(false);
    actnLogConfig = MakeAction(this, "actnLogConfig", QStringLiteral("&Configuration"), QString(),
                               st->standardIcon(QStyle::SP_FileDialogDetailedView));
    actnDebug = MakeAction(this, "actnDebug", QStringLiteral("&Debug"), QStringLiteral("Display debug window"),
                           st->standardIcon(QStyle::SP_ComputerIcon));
    actnDebug->setCheckable(true);
    actnHelpAbout = MakeAction(this, "actnHelpAbout", QStringLiteral("&About"), QString(),
                               st->standardIcon(QStyle::SP_MessageBoxInformation));
    for (QAction *a : {actnFileSaveAs, FileExit1})
        a->setProperty("Category", QStringLiteral("File"));
    for (QAction *a : {actnLogStart, actnLogStop, actnLogConfig, actnDebug})
        a->setProperty("Category", QStringLiteral("Logging"));
    actnHelpAbout->setProperty("Category", QStringLiteral("Help"));

    MainMenu1 = Make<QMenuBar>(this, "MainMenu1");
    QMenu *file = MainMenu1->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->addAction(actnFileSaveAs);
    file->addSeparator();
    file->addAction(FileExit1);
    QMenu *logging = MainMenu1->addMenu(QStringLiteral("&Logging"));
    logging->setObjectName(QStringLiteral("Logging1"));
    logging->addAction(actnLogStart);
    logging->addAction(actnLogStop);
    logging->addSeparator();
    logging->addAction(actnLogConfig);
    logging->addAction(actnDebug);
    QMenu *help = MainMenu1->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->addAction(actnHelpAbout);

    ToolBar1 = Make<QToolBar>(this, "ToolBar1");
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Tight, so that the whole bar fits the panel's width.
    ToolBar1->setContentsMargins(0, 0, 0, 0);
    ToolBar1->layout()->setSpacing(0);
    ToolBar1->setMovable(false);
    ToolBar1->setStyleSheet(QStringLiteral("QToolButton { padding: 1px; margin: 0px; } QToolBar::separator { width: "
                                           "3px; } QToolBar { padding: 0px; spacing: 0px; }"));
    ToolBar1->setFixedHeight(ToolBarHeight);
    ToolBar1->addAction(actnFileSaveAs);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actnLogStart);
    ToolBar1->addAction(actnLogStop);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actnLogConfig);
    ToolBar1->addAction(actnDebug);
    ToolBar1->addSeparator();
    auto *labTx = Make<QLabel>(ToolBar1, "labTx");
    labTx->setText(QStringLiteral("Tx "));
    ToolBar1->addWidget(labTx);
    apdslTx = new TStatusLight(TStatusLight::Red, ToolBar1);
    apdslTx->setObjectName(QStringLiteral("apdslTx"));
    ToolBar1->addWidget(apdslTx);
    auto *labRx = Make<QLabel>(ToolBar1, "labRx");
    labRx->setText(QStringLiteral(" Rx "));
    ToolBar1->addWidget(labRx);
    apdslRx = new TStatusLight(TStatusLight::Green, ToolBar1);
    apdslRx->setObjectName(QStringLiteral("apdslRx"));
    ToolBar1->addWidget(apdslRx);
    ToolBar1->addSeparator();
    ToolBar1->addAction(actnHelpAbout);

    Panel1 = Make<QWidget>(this, "Panel1");
    Panel1->setFixedWidth(PanelWidth);
    labEvents = Make<QLabel>(Panel1, "labEvents");
    labEvents->setTextFormat(Qt::PlainText);
    labEvents->setText(QStringLiteral("Events In Progress: 0"));
    GroupBox1 = Make<QGroupBox>(Panel1, "GroupBox1");
    GroupBox1->setTitle(QStringLiteral(" Counts "));
    lstvwCounts = Make<QTreeWidget>(GroupBox1, "lstvwCounts");
    lstvwCounts->setRootIsDecorated(false);
    lstvwCounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstvwCounts->setSelectionMode(QAbstractItemView::NoSelection);
    lstvwCounts->setFocusPolicy(Qt::NoFocus);
    lstvwCounts->setColumnCount(3);
    lstvwCounts->setHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Up"), QStringLiteral("Down")});
    lstvwCounts->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    lstvwCounts->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    lstvwCounts->header()->setStretchLastSection(false);
    lstvwCounts->setColumnWidth(0, 80);
    lstvwCounts->setColumnWidth(1, 50);
    lstvwCounts->setColumnWidth(2, 50);
    for (int n = 1; n <= TCounterStream::Channels; ++n) {
        auto *row = new QTreeWidgetItem(
            lstvwCounts, {QStringLiteral("Channel %1").arg(n), QStringLiteral("0"), QStringLiteral("0")});
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    GroupBox2 = Make<QGroupBox>(Panel1, "GroupBox2");
    GroupBox2->setTitle(QStringLiteral(" Recent Events "));
    memEvents = Make<QPlainTextEdit>(GroupBox2, "memEvents");
    memEvents->setReadOnly(true);
    memEvents->setUndoRedoEnabled(false);
    memEvents->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memEvents->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memEvents->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memEvents->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Port warnings and losses: one line, never a box per retry.
    labStatus = Make<QLabel>(Panel1, "labStatus");
    labStatus->setTextFormat(Qt::PlainText);
    labStatus->setWordWrap(true);
    labStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceControls(Panel1, PanelPlaces);

    pnlRaw = Make<QWidget>(this, "pnlRaw");
    memRaw = new TRawView(RawHistoryLines, pnlRaw);
    memRaw->setObjectName(QStringLiteral("memRaw"));
    auto *rawLayout = new QVBoxLayout(pnlRaw);
    rawLayout->setContentsMargins(0, 0, 0, 0);
    rawLayout->addWidget(memRaw);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(Panel1);
    body->addWidget(pnlRaw, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->setMenuBar(MainMenu1);
    outer->addWidget(ToolBar1);
    outer->addLayout(body, 1);

    FSession = new TLoggerSession(this);
    FSession->setObjectName(QStringLiteral("Session"));
    ApdComPort1 = FSession->Port();
    ApdSLController1 = new TStatusLightController(this);
    ApdSLController1->setObjectName(QStringLiteral("ApdSLController1"));
    ApdSLController1->SetComPort(ApdComPort1);
    ApdSLController1->SetLights(apdslTx, apdslRx);
    RkPictureLog1 = FSession->Pictures();
    NoteTimer1.setSingleShot(true);
    NoteTimer1.setInterval(NoteSeconds * 1000);
    connect(&NoteTimer1, &QTimer::timeout, this, Guarded([this] {
        // Only the note goes: a loss said meanwhile stays.
        if (FNotesSaid.contains(labStatus->text()))
            labStatus->clear();
    }));

    SaveDialog1.Title = QStringLiteral("Save Log File");
    SaveDialog1.DefaultExt = QStringLiteral("lg2");
    SaveDialog1.Filter = QStringLiteral("Brenmoor Log Files (*.lg2)|*.lg2|All Files (*.*)|*.*");
    SaveDialog1.OverwritePrompt = false;

    resize(PanelWidth, ClientHeight);

    connect(actnLogStart, &QAction::triggered, this, Guarded([this](bool) { actnLogStartExecute(); }));
    connect(actnLogStop, &QAction::triggered, this, Guarded([this](bool) { actnLogStopExecute(); }));
    connect(actnFileSaveAs, &QAction::triggered, this, Guarded([this](bool) { actnFileSaveAsExecute(); }));
    connect(actnLogConfig, &QAction::triggered, this, Guarded([this](bool) { actnLogConfigExecute(); }));
    // The action ticks itself before it fires: undo that, the handler decides.
    connect(actnDebug, &QAction::triggered, this, Guarded([this](bool checked) {
                actnDebug->setChecked(!checked);
                actnDebugExecute();
            }));
    connect(actnHelpAbout, &QAction::triggered, this, Guarded([this](bool) { actnHelpAboutExecute(); }));
    connect(FileExit1, &QAction::triggered, this, Guarded([this](bool) { FileExit1Execute(); }));
    FSession->OnPortNote = [this](const QString &text) { ShowPortNote(text); };
    FSession->OnStatus = [this](const QString &text) { ShowStatus(text); };
    FSession->OnMonitoring = [this](const QString &text) { ShowStatus(text.at(0).toUpper() + text.mid(1)); };
    FSession->OnRawEcho = [this](const QByteArray &bytes) { memRaw->Append(bytes); };
    FSession->OnCameraError = [](const QString &message) { ShowErrorReport(message); };
    FSession->OnCameraPreview = [this](bool active) {
        TVideoCap *cap = FCameraForm->VideoCap1();
        if (active) {
            FCameraForm->SetClientHeight(cap->ImageHeight());
            FCameraForm->SetClientWidth(cap->ImageWidth());
            PlaceCameraForm();
        }
        FCameraForm->setVisible(active);
    };

    TCounterStream &stream = Stream();
    stream.OnEventsChanged = [this](int) { UpdateEventsLabel(); };
    stream.OnCount = [this](int channel, bool down, qint64 count) { ShowCount(channel, down, count); };
    stream.OnRecentEvent = [this](const QByteArray &text) { AddRecentEvent(text); };
    stream.OnNotice = [this](TCounterStream::TNotice kind, const QString &text) { ShowNotice(kind, text); };
}

void TfrmLogger::ShowNotice(TCounterStream::TNotice kind, const QString &text)
{
    // In the recent events and on the status line; only the first failed write of a run
    // gets a box, so that a full disk does not pile one up every minute.
    if (DisplayLines(memEvents) >= RecentEventLines)
        DeleteFirstDisplayLine(memEvents);
    memEvents->appendPlainText(QStringLiteral("*** ") + text);
    ShowStatus(text);
    if (kind == TCounterStream::TNotice::WriteFailed && !FInErrorBox) {
        FInErrorBox = true;
        ShowErrorReport(text);
        FInErrorBox = false;
    }
}

void TfrmLogger::ShowStatus(const QString &text)
{
    labStatus->setText(text);
    labStatus->setToolTip(PlainToolTip(text));
}

void TfrmLogger::ShowPortNote(const QString &text)
{
    if (FNotesSaid.contains(text))
        return;
    FNotesSaid << text;
    ShowStatus(text);
    NoteTimer1.start();
}

void TfrmLogger::SetClientWidth(int width)
{
    layout()->activate(); // the minimum width follows pnlRaw shown or hidden
    resize(width, height());
}

void TfrmLogger::SetLogFileName(const QString &name)
{
    SaveDialog1.FileName = name;
    Stream().SetLogFileName(FNewFileEachDay && !name.isEmpty() ? DailyLogName(name) : name);
}

void TfrmLogger::SetNewFileEachDay(bool on)
{
    FNewFileEachDay = on;
    SetLogFileName(LogFileName());
}

void TfrmLogger::actnLogStartExecute()
{
    if (LogFileName().isEmpty())
        actnFileSaveAsExecute();
    if (LogFileName().isEmpty())
        return;
    // An output that can never work is said now, not at the first event.
    QString message;
    if (!CheckLogOutput(Stream().CurrentLogFileName(), message)) {
        ShowErrorReport(message);
        return;
    }
    SetLogging(true);
}

void TfrmLogger::actnLogStopExecute()
{
    SetLogging(false);
}

void TfrmLogger::actnFileSaveAsExecute()
{
    if (LogFileName().isEmpty())
        SetLogFileName(QStringLiteral("grph.lg2"));
    for (;;) {
        // The dialog starts in the current log's folder with its name; a bare name chosen
        // there is a file of that folder, and is asked about when it exists.
        const QFileInfo current(LogFileName());
        const QString folder = current.absolutePath();
        SaveDialog1.InitialDir = folder;
        SaveDialog1.FileName = current.absoluteFilePath();
        if (!SaveDialog1.Execute(this)) {
            SetLogFileName(QString());
            return;
        }
        SetLogFileName(QDir(folder).absoluteFilePath(SaveDialog1.FileName));
        if (!QFileInfo::exists(LogFileName()))
            return;
        if (MessageDlg(LogFileName() + QStringLiteral(" exists.\nDo you wish to append to this file?"),
                       TMsgDlgType::Confirmation, mbYes | mbNo)
            == mrYes)
            return;
    }
}

void TfrmLogger::actnLogConfigExecute()
{
    TfrmConn conn(this);
    conn.SetHttp(Http());
    conn.SetNewFileEachDay(FNewFileEachDay);
    const bool stored = conn.Execute(ApdComPort1, FEventChannel, RkPictureLog1);
    Stream().SetEventChannel(FEventChannel);
    if (stored) {
        SetNewFileEachDay(conn.NewFileEachDay());
        SetHttp(conn.Http());
    }
}

void TfrmLogger::actnDebugExecute()
{
    SetDebug(!DebugVisible());
}

void TfrmLogger::actnHelpAboutExecute()
{
    if (OnAbout) {
        OnAbout(this);
        return;
    }
    TfrmAbout::ShowModal(this);
}

void TfrmLogger::FileExit1Execute()
{
    // Exit closes the application's main window, which ends the program when it agrees.
    QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    while (main && main->parentWidget())
        main = main->parentWidget()->window();
    if (!main || !main->inherits("QMainWindow")) {
        close();
        return;
    }
    // The modal windows above it go too: the program ends with its main window, even
    // when this logger was opened before the program's event loop began.
    if (main->close()) {
        close();
        RequestProgramEnd();
    }
}

void TfrmLogger::ReceiveBytes(const QByteArray &bytes)
{
    // Appended at the end, never the whole text rewritten; the history is bounded.
    Stream().SetRawEcho(DebugVisible());
    FSession->Receive(bytes);
}

bool TfrmLogger::Logging() const
{
    return FSession->Logging();
}

void TfrmLogger::SetLogging(bool active)
{
    actnLogStart->setVisible(!active);
    actnLogStop->setVisible(active);
    actnLogConfig->setEnabled(!active);
    actnFileSaveAs->setEnabled(!active);
    if (!active)
        labStatus->clear();
    FSession->SetLogging(active);
}

void TfrmLogger::PlaceCameraForm()
{
    // Once: beside the logger, not over it; afterwards where it was left.
    if (FCameraPlaced)
        return;
    FCameraPlaced = true;
    const QRect logger = frameGeometry();
    const QRect inner = FCameraForm->geometry();
    const QRect outer = FCameraForm->frameGeometry();
    // A window never shown has no frame yet: take the logger's frame as its measure.
    const int frameW = qMax(outer.width() - inner.width(), frameGeometry().width() - geometry().width());
    const int frameH = qMax(outer.height() - inner.height(), frameGeometry().height() - geometry().height());
    const QSize size(FCameraForm->width() + frameW, FCameraForm->height() + frameH);
    constexpr int Gap = 8;
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    QPoint at(logger.right() + 1 + Gap, logger.top());
    if (screen.isValid() && at.x() + size.width() > screen.right() + 1) {
        const int left = logger.left() - Gap - size.width();
        if (left >= screen.left()) {
            at.setX(left);
        } else if (logger.width() + Gap + size.width() <= screen.width()) {
            // Room for both side by side only when the logger moves over.
            const int x = screen.right() + 1 - size.width() - Gap - logger.width();
            move(pos() + QPoint(x - logger.left(), 0));
            at.setX(screen.right() + 1 - size.width());
        } else {
            at = QPoint(logger.left(), logger.bottom() + 1 + Gap); // below it
        }
    }
    if (screen.isValid()) {
        at.setX(qBound(screen.left(), at.x(), qMax(screen.left(), screen.right() + 1 - size.width())));
        // Never over the logger's menu and tool bar, whatever the screen.
        const int lowest = qMax(screen.top(), screen.bottom() + 1 - size.height());
        at.setY(qBound(screen.top(), at.y(), lowest));
    }
    FCameraForm->move(at);
}

void TfrmLogger::SetHttp(const QString &address)
{
    QString why;
    FSession->SetHttp(address, why); // said through OnMonitoring
}

TLoggerStatus TfrmLogger::Status() const
{
    return FSession->Status();
}

void TfrmLogger::UpdateEventsLabel()
{
    labEvents->setText(QStringLiteral("Events in Progress: %1").arg(FSession->Stream().EventsInProgress()));
}

void TfrmLogger::SetDebug(bool visible)
{
    actnDebug->setChecked(visible);
    Stream().SetRawEcho(visible);
    pnlRaw->setVisible(DebugVisible());
    int width = PanelWidth;
    if (DebugVisible())
        width += RawWidth;
    SetClientWidth(width);
}

bool TfrmLogger::DebugVisible() const
{
    return actnDebug->isChecked();
}

void TfrmLogger::ShowCount(int channel, bool down, qint64 count)
{
    lstvwCounts->topLevelItem(channel - 1)->setText(down ? 2 : 1, QString::number(count));
}

void TfrmLogger::AddRecentEvent(const QByteArray &text)
{
    if (DisplayLines(memEvents) >= RecentEventLines)
        DeleteFirstDisplayLine(memEvents);
    memEvents->appendPlainText(QString::fromLatin1(text));
}

TLoggerConfig TfrmLogger::CurrentConfig() const
{
    TLoggerConfig c;
    c.Port = ApdComPort1->ComNumber();
    c.Baud = ApdComPort1->Baud();
    c.LogFile = LogFileName();
    c.NewFileEachDay = FNewFileEachDay;
    c.Chan = FEventChannel;
    c.Camera = FCameraForm->VideoCap1()->DriverName();
    c.CameraEnabled = RkPictureLog1->Enabled();
    c.CameraBuff = RkPictureLog1->BufferDirectory();
    c.CameraStore = RkPictureLog1->PictureDirectory();
    c.Http = Http();
    return c;
}

void TfrmLogger::ApplyConfig(const TLoggerConfig &c)
{
    ApdComPort1->SetComNumber(c.Port);
    ApdComPort1->SetBaud(c.Baud);
    FNewFileEachDay = c.NewFileEachDay;
    SetLogFileName(c.LogFile);
    FEventChannel = c.Chan;
    Stream().SetEventChannel(c.Chan);
    if (c.HasCamera)
        FCameraForm->VideoCap1()->SetDriverName(c.Camera);
    RkPictureLog1->SetEnabled(c.CameraEnabled);
    if (c.HasCameraBuff)
        RkPictureLog1->SetBufferDirectory(c.CameraBuff);
    if (c.HasCameraStore)
        RkPictureLog1->SetPictureDirectory(c.CameraStore);
    SetHttp(c.Http);
}

void TfrmLogger::LoadConfig()
{
    TLoggerConfig c = CurrentConfig();
    c.CameraEnabled = false; // absent: disabled
    try {
        LoadLoggerConfig(FConfigFileName, c);
    } catch (...) {
        ApplyConfig(c); // what was read before the bad line
        throw;
    }
    ApplyConfig(c);
}

void TfrmLogger::ApplyConfigLine(const QByteArray &line)
{
    TLoggerConfig c = CurrentConfig();
    c.ApplyLine(line);
    ApplyConfig(c);
}

void TfrmLogger::SaveConfig()
{
    // A file that stopped at a bad line keeps every setting it holds: it is not rewritten.
    if (!FConfigLoaded)
        return;
    try {
        SaveLoggerConfig(FConfigFileName, CurrentConfig());
    } catch (const Exception &) {
        MessageDlg(QStringLiteral("Unable to save defaults"), TMsgDlgType::Error, mbOK);
    }
}

void TfrmLogger::WritePendingAtClose()
{
    // Complete events that overlapped an unfinished one are written, not dropped.
    Stream().FinishWrites();
}

void TfrmLogger::done(int result)
{
    FSession->PictureTick().stop();
    ApdComPort1->SetOpen(false);
    FCameraForm->hide();
    WritePendingAtClose();
    FClosed = true;
    QDialog::done(result);
}

void TfrmLogger::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen, not on the dialog that opened it.
    if (FCentred)
        return;
    FCentred = true;
    if (QScreen *screen = this->screen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}
