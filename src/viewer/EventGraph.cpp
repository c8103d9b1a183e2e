#include "EventGraph.h"

#include "ButtonPanel.h"
#include "GraphImage.h"
#include "PictureStoreForm.h"
#include "PictureStrip.h"
#include "dialogs/Log.h"
#include "dialogs/LogPrint.h"
#include "eventlog/TraceExport.h"
#include "eventlog/infoFile.h"
#include "platform/FileName.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/PrintDialog.h"
#include "platform/Printer.h"

#include "drawing/GraphPaint.h"
#include "SkippedLinesReport.h"
#include "platform/FormatSettings.h"
#include "platform/Guard.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
constexpr int ScrollBarThickness = 16;

void Inform(const QString &text)
{
    MessageDlg(text, TMsgDlgType::Information, mbOK);
}

// While it lives, the graph's own change of the current record is not followed again.
class TDriving {
public:
    explicit TDriving(int &depth) : FDepth(depth) { ++FDepth; }
    ~TDriving() { --FDepth; }
    TDriving(const TDriving &) = delete;
    TDriving &operator=(const TDriving &) = delete;

private:
    int &FDepth;
};
} // namespace

TEventGraph::TEventGraph(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setGeometry(0, 0, 400, 300);
    setVisible(false);

    FSaveDialog.DefaultExt = QStringLiteral("dat");
    FSaveDialog.Filter = QStringLiteral("Data file (*.dat)|*.dat|All Files (*.*)|*.*");

    FPopupMenu = new QMenu(this);
    FSaveAscii = FPopupMenu->addAction(QStringLiteral("Save as &ASCII"));
    FSaveKvr = FPopupMenu->addAction(QStringLiteral("Save for &KVR"));

    FInfoForm = new TfInfoFile(this);
    FEventList = new TEventList(this);
    FShownList = FEventList;
    FSession = new TReviewSession(this);
    FSession->SetList(FShownList);
    FSession->SetWatching(true);
    setAcceptDrops(true);

    FButtonPanel = new TButtonPanel(this);
    FScrollBox = new QScrollArea(this);
    FScrollBox->setFrameShape(QFrame::NoFrame);
    // Keys belong to the main window, which routes them to the selected graphs.
    FScrollBox->setFocusPolicy(Qt::NoFocus);
    FScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FScrollBox->horizontalScrollBar()->setFixedHeight(ScrollBarThickness);
    FScrollBox->setWidgetResizable(false);
    FScrollBox->setBackgroundRole(QPalette::Base);

    FGraphImage = new TGraphImage(FEventList);
    FScrollBox->setWidget(FGraphImage);
    // The wheel scrolls and zooms the time axis; it reaches the viewport from the picture.
    FScrollBox->viewport()->installEventFilter(this);

    for (int n = 1; n <= 4; ++n) {
        FSeries[size_t(n - 1)] = &FSeriesData[size_t(n - 1)];
        FGraphImage->SetSeries(n, FSeries[size_t(n - 1)]);
    }

    connect(FSaveAscii, &QAction::triggered, this, Guarded([this] { SaveTrace(FSaveAscii); }));
    connect(FSaveKvr, &QAction::triggered, this, Guarded([this] { SaveTrace(FSaveKvr); }));
    // A click on the panel makes this the graph the keys and verdicts go to, then acts.
    using TClick = void (TEventGraph::*)(QObject *);
    auto activating = [this](TClick click) {
        return Guarded([this, click](QObject *sender) {
            emit Activated();
            (this->*click)(sender);
        });
    };
    FButtonPanel->OnClickPriorEvent = activating(&TEventGraph::PriorEvent);
    FButtonPanel->OnClickPriorFish = activating(&TEventGraph::PriorFish);
    FButtonPanel->OnClickNextEvent = activating(&TEventGraph::NextEvent);
    FButtonPanel->OnClickNextFish = activating(&TEventGraph::NextFish);
    FButtonPanel->OnClickLoad = activating(&TEventGraph::ChangeLog);
    FButtonPanel->OnClickRemove = Guarded(this, &TEventGraph::RemoveGraph);
    FButtonPanel->OnClickPrint = activating(&TEventGraph::PrintGraph);
    FButtonPanel->OnClickHelp = activating(&TEventGraph::ShowFileInfo);
    FGraphImage->OnMouseDown = Guarded(this, &TEventGraph::ImageMouseDown);

    FPictureStrip = new TPictureStrip(this);
    FGraphImage->RecordMark = [this](int index, QString &text, QColor &colour) {
        const TVerdict v = Verdict(index);
        if (v == TVerdict::None)
            return false;
        text = VerdictCaption(v);
        colour = QColor(QRgb(VerdictColour(v)));
        return true;
    };
    // Another view may move the record or change verdicts; the graph follows.
    connect(FSession, &TReviewSession::CurrentChanged, this, &TEventGraph::FollowSession);
    connect(FSession, &TReviewSession::VerdictsChanged, this, Guarded([this] { ShowVerdictNote(); }));
    connect(FSession, &TReviewSession::PictureSettingsChanged, this, Guarded([this] { ApplyPictureSettings(); }));
    connect(FSession, &TReviewSession::ReviewModeChanged, this, [this](bool) { SetIsCurrent(FIsCurrent); });
    connect(FSession, &TReviewSession::VerdictSaved, this, [this](qint64 record, qint64 line) {
        if (OnVerdictSaved)
            OnVerdictSaved(FSession->LogFile(), record, line);
    });
    FGraphImage->setToolTip(QStringLiteral("Verdict keys: U up, D down, N not fish, ? unsure, Delete clears, "
                                           "in review mode (R); Ctrl+Z undoes a verdict, Ctrl+Shift+Z redoes it"));

    PlaceParts();
}

TEventGraph::~TEventGraph()
{
    // The picture reads the list and the series while it lives: it goes first. The box's
    // viewport must not call back here while the box is half destroyed.
    FScrollBox->viewport()->removeEventFilter(this);
    delete FScrollBox;
    FScrollBox = nullptr;
    FGraphImage = nullptr;
}

void TEventGraph::SetFormSelectLog(TfrmLog *dialog)
{
    FFormSelectLog = dialog;
    if (!dialog)
        return;
    // These four run inside an operation of ours (a load, a print job) that must end when
    // they fail, so they are not guarded here: the operation's own handler is.
    dialog->OnSelectFile = [this](QObject *s) { LoadLogFile(s); };
    dialog->OnPrint = [this](int i, int l, int t, int w, int h) { PrintRecord(i, l, t, w, h); };
    WireList(FEventList);
}

void TEventGraph::WireList(TEventList *list)
{
    TfrmLog *dialog = FFormSelectLog;
    if (!dialog)
        return;
    list->OnProgress = [dialog](QObject *s) { dialog->LogProgress(s); };
    list->OnAddItem = [dialog](QObject *s) { dialog->LogAddItem(s); };
}

bool TEventGraph::ShowsRecord() const
{
    for (const TDataSeries *s : FSeries)
        if (s->Event())
            return true;
    return false;
}

TEventList *TEventGraph::LoadTarget()
{
    if (!FKeepShownOnCancel || FEventList != FShownList || !ShowsRecord())
        return FEventList;
    // What is shown stays until the dialog is confirmed: the new file goes into a list
    // of its own, wired to the dialog as the shown one was.
    auto *list = new TEventList(this);
    list->OnProgress = FEventList->OnProgress;
    list->OnAddItem = FEventList->OnAddItem;
    FEventList = list;
    return list;
}

void TEventGraph::TakeDialogList(int index)
{
    TEventList *old = nullptr;
    if (FShownList != FEventList) {
        // The dialog's file replaces the one shown until now.
        DetachSeries();
        old = FShownList;
        FShownList = FEventList;
        FGraphImage->SetEventList(FShownList);
    }
    {
        TDriving driving(FDriving);
        FSession->SetList(FShownList, index);
    }
    delete old;
}

bool TEventGraph::OpenRecord(const QString &path, int index, qint64 line)
{
    if (!FFormSelectLog)
        return false;
    try {
        FFormSelectLog->LoadFile(path);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
        return false;
    }
    if (FEventList->IsLoading() || index < 0 || index >= FEventList->Count()
        || (line > 0 && FEventList->Event(index)->LineNo() != line)) {
        Inform(QStringLiteral("%1 holds no record %2 at line %3 now: it changed since it was catalogued; add it to "
                              "the catalog again")
                   .arg(path)
                   .arg(qint64(index) + 1)
                   .arg(line));
        if (FShownList == FEventList)
            ShowAfterReload();
        return false;
    }
    TakeDialogList(index);
    ShowRecord();
    if (!isVisibleTo(parentWidget())) {
        setVisible(true);
        Fire(OnAddGraph, this);
    }
    Fire(OnSelectGraph, this);
    return true;
}

int TEventGraph::SelectLog()
{
    if (!FFormSelectLog)
        return mrCancel;
    const TEventList *before = FEventList;
    const quint64 generation = FEventList->Generation();
    const int result = FFormSelectLog->SelectEvent();
    if (result == mrOk) {
        TakeDialogList(FFormSelectLog->SelectedIndex());
        ShowRecord();
    } else if (FShownList == FEventList && (FEventList != before || FEventList->Generation() != generation)) {
        // The dialog loaded another file and was then cancelled: what the graph showed
        // belongs to a file the list no longer holds.
        ShowAfterReload();
    }
    return result;
}

int TEventGraph::AddGraph()
{
    const int result = SelectLog();
    if (result != mrOk)
        return result;
    setVisible(true);
    Fire(OnAddGraph, this);
    Fire(OnSelectGraph, this);
    return result;
}

void TEventGraph::ChangeLog(QObject *)
{
    SelectLog();
}

void TEventGraph::LoadLogFile(QObject *)
{
    TEventList *target = LoadTarget();
    if (target == FShownList) {
        // The series' events are about to be destroyed by the reload.
        DetachSeries();
        FGraphImage->Clear();
    }
    target->SetReadPastBadLines(FFormSelectLog && FFormSelectLog->ReadPastBadLines());
    try {
        target->LoadFromFile(FFormSelectLog ? FFormSelectLog->Filename() : QString());
    } catch (...) {
        Guard([&] {
            if (target->DataFile()->IsOpen())
                Fire(OnFileLoaded, this);
            ReportSkippedLines(*target, this);
        });
        throw;
    }
    Fire(OnFileLoaded, this);
    ReportSkippedLines(*target, this);
}

void TEventGraph::RemoveGraph(QObject *)
{
    setVisible(false);
    Fire(OnRemoveGraph, this);
}

void TEventGraph::PrintGraph(QObject *sender)
{
    if (!OnAllowPrint)
        return;
    bool allow = false;
    OnAllowPrint(sender, allow);
    if (!allow)
        return;
    TPrinter &printer = Printer();
    FGraphImage->SetPagePrintRect(printer.PageWidth(), printer.PageHeight());
    FGraphImage->SetPrintFit(PrintWholeTrace());
    FGraphImage->PrintPage();
}

void TEventGraph::PrintRecord(int AIndex, int ALeft, int ATop, int AWidth, int AHeight)
{
    SyncWithLog();
    {
        TDriving driving(FDriving);
        FSession->Place(AIndex);
    }
    LoadRecordTrace();
    const auto *edit = dynamic_cast<const TfrmEdit *>(FFormSelectLog);
    PrintInCell(*FGraphImage, TPageCell{ALeft, ATop, AWidth, AHeight}, edit && edit->WholeTrace());
}

void TEventGraph::ShowFileInfo(QObject *)
{
    FInfoForm->ShowInfo(FShownList, RecordIndex());
}

void TEventGraph::GraphKeyDown(QObject *, int &key, Qt::KeyboardModifiers)
{
    const int x = FButtonPanel->XPos();
    switch (key) {
    case VK_PRIOR:
        MoveCursor(x - 10);
        break;
    case VK_NEXT:
        MoveCursor(x + 10);
        break;
    case VK_LEFT:
        MoveCursor(x - 1);
        break;
    case VK_RIGHT:
        MoveCursor(x + 1);
        break;
    default:
        break;
    }
}

void TEventGraph::ImageMouseDown(QObject *, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y)
{
    MoveCursor(FGraphImage->XToPos(x));
    emit Activated();
    Fire(OnSelectGraph, this);
    if (button == Qt::RightButton)
        FPopupMenu->popup(FGraphImage->mapToGlobal(QPoint(x, y)));
}

void TEventGraph::SaveTrace(QObject *sender)
{
    // Propose the log's name and the record number, beside the log.
    const int index = RecordIndex();
    if (index >= 0 && index < FShownList->Count() && !FShownList->Filename().isEmpty()) {
        const QFileInfo log(FShownList->Filename());
        FSaveDialog.InitialDir = log.absolutePath();
        // A reviewed record says its verdict in the name; the file itself stays as it is.
        const TVerdict verdict = Verdict(index);
        const QString reviewed = verdict == TVerdict::None ? QString() : QLatin1Char('_') + VerdictText(verdict);
        // The format is in the name too: both exports append, so one name for both would
        // mix two formats in one file.
        const QString format = sender == FSaveAscii ? QStringLiteral("ascii") : QStringLiteral("kvr");
        FSaveDialog.FileName = log.absoluteDir().filePath(
            QStringLiteral("%1_%2%3_%4.dat").arg(log.completeBaseName()).arg(index + 1).arg(reviewed, format));
    }
    if (!FSaveDialog.Execute(this))
        return;
    const QString path = FSaveDialog.FileName;
    TDataSeries *active = nullptr;
    for (TDataSeries *s : FSeries)
        if (s->IsSelected())
            active = s;
    if (!active) {
        // The file is opened before the series is looked for, so a new one stays, empty.
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.close();
        ShowMessage(QStringLiteral("No active graph found"));
        return;
    }
    // Appended to, the log would end its own reading at the first line of the trace. The
    // same file by any name (a hard link too): the same device and inode.
    if (SameFile(path, FShownList->Filename())) {
        ShowErrorReport(QStringLiteral("%1 is the log shown: the trace was not written. Choose another file.")
                            .arg(FileNameText(path)));
        return;
    }
    const TTraceFormat format = sender == FSaveAscii ? TTraceFormat::Ascii : TTraceFormat::Kvr;
    try {
        WriteTrace(path, format, *active);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
    }
}

void TEventGraph::NextEvent(QObject *)
{
    bool moved = false;
    {
        TDriving driving(FDriving);
        moved = FSession->NextEvent();
    }
    if (!moved) {
        Inform(QStringLiteral("No more events to display"));
        return;
    }
    ShowRecord();
}

void TEventGraph::PriorEvent(QObject *)
{
    bool moved = false;
    {
        TDriving driving(FDriving);
        moved = FSession->PriorEvent();
    }
    if (!moved) {
        Inform(QStringLiteral("At first event"));
        return;
    }
    ShowRecord();
}

void TEventGraph::NextFish(QObject *)
{
    bool moved = false;
    {
        TDriving driving(FDriving);
        moved = FSession->NextFish();
    }
    if (!moved) {
        Inform(QStringLiteral("No more fish events to display"));
        return;
    }
    ShowRecord();
}

void TEventGraph::PriorFish(QObject *)
{
    bool moved = false;
    {
        TDriving driving(FDriving);
        moved = FSession->PriorFish();
    }
    if (!moved) {
        Inform(QStringLiteral("At first fish event"));
        return;
    }
    ShowRecord();
}

bool TEventGraph::ViewerKeyDown(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier, shift = modifiers & Qt::ShiftModifier;
    switch (qtKey) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool down = qtKey == Qt::Key_Down;
        if (ctrl)
            down ? NextEvent(this) : PriorEvent(this);
        else if (shift)
            down ? NextFish(this) : PriorFish(this);
        else
            return false;
        return true;
    }
    case Qt::Key_Home:
        FirstRecord(this);
        return true;
    case Qt::Key_End:
        LastRecord(this);
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_Minus: {
        // Around the cursor when it is in view, else around the middle of the box.
        const int scroll = FScrollBox->horizontalScrollBar()->value();
        const int w = FScrollBox->viewport()->width();
        int at = FGraphImage->CursorX() - scroll;
        if (FGraphImage->CursorX() < 0 || at < 0 || at > w)
            at = w / 2;
        ZoomBy(qtKey == Qt::Key_Minus ? 0.5 : 2.0, at);
        return true;
    }
    case Qt::Key_0:
        ResetZoom();
        return true;
    default:
        return false;
    }
}

void TEventGraph::FirstRecord(QObject *)
{
    GoToRecord(0);
}

void TEventGraph::LastRecord(QObject *)
{
    GoToRecord(FShownList->Count() - 1);
}

bool TEventGraph::GoToRecord(int index)
{
    if (index < 0 || index >= FShownList->Count()) {
        Inform(FShownList->Count() == 0 ? QStringLiteral("No records to display")
                                        : QStringLiteral("There is no record %1; the log holds records 1 to %2")
                                              .arg(qint64(index) + 1)
                                              .arg(FShownList->Count()));
        return false;
    }
    {
        TDriving driving(FDriving);
        FSession->SetRecordIndex(index);
    }
    ShowRecord();
    return true;
}

bool TEventGraph::GoTo(const QString &text)
{
    const QString t = text.trimmed();
    bool isNumber = false;
    const qint64 n = t.toLongLong(&isNumber);
    if (isNumber)
        return GoToRecord(int(std::clamp<qint64>(n, INT_MIN + 1, INT_MAX) - 1));
    const QByteArray fixed = t.toLatin1();
    TDateTime when = 0;
    // A time alone is on the day of the record shown.
    const int shown = std::clamp(RecordIndex(), 0, std::max(0, FShownList->Count() - 1));
    const TDateTime day = FShownList->Count() > 0 ? FShownList->Event(shown)->StartTime() : Now();
    if (!TryParseFixedDateTime(fixed.constData(), fixed.size(), when, CurrentYear())
        && !TryParseTypedDateTime(t, day, CurrentYear(), when)) {
        Inform(QStringLiteral("Type a record number, a date and time as d/m/yy hh:nn[:ss], or a time hh:nn[:ss] "
                              "of the shown day"));
        return false;
    }
    // Half a millisecond of slack: start times are whole seconds held as fractions of days.
    constexpr double slack = 0.0005 / 86400.0;
    for (int i = 0; i < FShownList->Count(); ++i)
        if (FShownList->Event(i)->StartTime() >= when - slack)
            return GoToRecord(i);
    Inform(QStringLiteral("No event starts at or after %1").arg(t));
    return false;
}

void TEventGraph::GoToRecordPrompt(QObject *)
{
    if (FShownList->Count() == 0) {
        Inform(QStringLiteral("No records to display"));
        return;
    }
    QInputDialog dlg(this);
    dlg.setObjectName(QStringLiteral("dlgGoTo"));
    dlg.setWindowTitle(QStringLiteral("Go to Record"));
    dlg.setLabelText(
        QStringLiteral("Record number (1 to %1), date and time (d/m/yy hh:nn), or a time of the shown day (hh:nn):")
            .arg(FShownList->Count()));
    dlg.setTextValue(QString::number(RecordIndex() + 1));
    if (dlg.exec() != QDialog::Accepted)
        return;
    GoTo(dlg.textValue());
}

void TEventGraph::ZoomBy(double factor, int viewportX)
{
    FGraphImage->ZoomAt(factor, viewportX);
    // The mark moves with the scale; the view stays where the zoom put it.
    QScrollBar *bar = FScrollBox->horizontalScrollBar();
    const int keep = bar->value();
    MoveCursor(FButtonPanel->XPos());
    bar->setValue(keep);
}

void TEventGraph::ResetZoom()
{
    FGraphImage->SetZoom(1.0);
    FGraphImage->Redraw();
    MoveCursor(FButtonPanel->XPos());
}

void TEventGraph::ScrollBy(int pixels)
{
    QScrollBar *bar = FScrollBox->horizontalScrollBar();
    bar->setValue(bar->value() + pixels);
}

QString TEventGraph::CursorClockText() const
{
    for (const TDataSeries *s : FSeries) {
        if (!s->IsSelected() || !s->Event() || s->NumPoints() == 0)
            continue;
        const int x = std::max(0, FButtonPanel->XPos());
        const TDateTime at = s->Event()->StartTime() + (x / GraphMath::SamplesPerSecond) / 86400.0;
        const TFormatSettings &fmt = DisplayFormat();
        return FormatDateTime(at, fmt.DateSeparator, fmt.TimeSeparator) + fmt.DecimalSeparator
               + QStringLiteral("%1").arg(x % GraphMath::SamplesPerSecond * 4, 2, 10, QLatin1Char('0'));
    }
    return QString();
}

void TEventGraph::DropFile(const QString &path)
{
    if (!FFormSelectLog)
        return;
    try {
        FFormSelectLog->LoadFile(path);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
    }
    if (isVisibleTo(parentWidget()))
        SelectLog();
    else
        AddGraph();
}

void TEventGraph::SetIsSelected(bool selected)
{
    FIsSelected = selected;
    FButtonPanel->SetHighlighted(selected);
}

void TEventGraph::SetIsCurrent(bool current)
{
    FIsCurrent = current;
    FButtonPanel->SetCurrent(current, current && ReviewMode());
}

bool TEventGraph::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the filter also sees the events of the scroll box's own destruction,
    // when it is no longer a scroll area and viewport() must not be called.
    if (event->type() == QEvent::Wheel && FScrollBox && watched == FScrollBox->viewport()) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        Guard([&] { Wheel(wheel); });
        wheel->accept();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void TEventGraph::Wheel(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        const int notches = angle.y() != 0 ? angle.y() : angle.x();
        if (notches != 0)
            ZoomBy(std::pow(1.25, notches / 120.0), int(event->position().x()));
        return;
    }
    // A touchpad reports pixels; a wheel (or Shift and the wheel) reports notches.
    const QPoint pixels = event->pixelDelta();
    if (!pixels.isNull()) {
        ScrollBy(-(pixels.x() != 0 ? pixels.x() : pixels.y()));
        return;
    }
    const int notches = angle.x() != 0 ? angle.x() : angle.y();
    ScrollBy(-notches * std::max(1, FScrollBox->viewport()->width() / 8) / 120);
}

void TEventGraph::dragEnterEvent(QDragEnterEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (FFormSelectLog && !urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TEventGraph::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    // The dialog is modal: show it once the drop has returned to its source.
    const QString path = urls.first().toLocalFile();
    QTimer::singleShot(0, this, Guarded([this, path] { DropFile(path); }));
}

void TEventGraph::ShowRecord()
{
    try {
        LoadRecordTrace();
    } catch (...) {
        // The error box says why; the picture shows no trace rather than a part of one
        // or the record shown before.
        DetachSeries();
        FGraphImage->Clear();
        FButtonPanel->SetXPos(0);
        FButtonPanel->SetYPos(0);
        FGraphImage->ResetCursor();
        throw;
    }
    FButtonPanel->SetFilename(FShownList->Filename());
    const int index = RecordIndex();
    const bool inList = index >= 0 && index < FShownList->Count();
    FButtonPanel->SetRecordNo(inList ? index + 1 : 0);
    FButtonPanel->SetTotalRecords(FShownList->Count());
    FGraphImage->Redraw();
    MoveCursor(FButtonPanel->XPos());
    ShowPictures();
}

void TEventGraph::LoadRecordTrace()
{
    const int index = RecordIndex();
    if (index < 0 || index >= FShownList->Count()) {
        DetachSeries();
        return;
    }
    LoadRecordSeries(*FShownList, index, FSeries);
}

void TEventGraph::MoveCursor(int pos)
{
    for (TDataSeries *s : FSeries) {
        if (!s->IsSelected())
            continue;
        if (s->NumPoints() == 0) {
            // A record without samples: an empty picture and no mark.
            FButtonPanel->SetXPos(0);
            FButtonPanel->SetYPos(0);
            FGraphImage->ResetCursor();
            continue;
        }
        if (pos < 1)
            pos = 1;
        else if (pos > s->NumPoints())
            pos = s->NumPoints();
        FButtonPanel->SetXPos(pos);
        FButtonPanel->SetYPos(s->DataPoint(pos));
        FGraphImage->SetCursor(FButtonPanel->XPos(), FButtonPanel->YPos());
    }
    Fire(OnCursorMove, this);
}

void TEventGraph::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    Guard([this] {
        PlaceParts();
        if (FGraphImage) {
            FGraphImage->Redraw();
            MoveCursor(FButtonPanel->XPos());
        }
    });
}

void TEventGraph::PlaceParts()
{
    const int w = width(), h = height();
    FButtonPanel->setGeometry(qMax(0, w - TButtonPanel::PanelWidth), 0, TButtonPanel::PanelWidth, h);
    const int left = qMax(0, w - TButtonPanel::PanelWidth);
    // The pictures take a strip under the trace, never more than two fifths of it.
    const int strip = FPictureStrip && !FPictureStrip->isHidden()
                          ? qMin(qBound(40, h * 2 / 5, 130), qMax(40, FPictureStrip->HeightFor(left)))
                          : 0;
    FScrollBox->setGeometry(0, 0, left, qMax(0, h - strip));
    if (strip)
        FPictureStrip->setGeometry(0, h - strip, left, strip);
}

void TEventGraph::DetachSeries()
{
    for (TDataSeries *s : FSeries) {
        s->SetIsSelected(false);
        s->SetEvent(nullptr);
        s->Clear();
    }
}

void TEventGraph::ShowAfterReload()
{
    {
        TDriving driving(FDriving);
        FSession->Place(0);
    }
    if (FShownList->Count() > 0) {
        ShowRecord();
        return;
    }
    DetachSeries();
    FButtonPanel->SetFilename(FShownList->Filename());
    FButtonPanel->SetRecordNo(0);
    FButtonPanel->SetTotalRecords(0);
    FGraphImage->Clear();
    // No trace is shown, so the cursor lines must not read one that is gone.
    FButtonPanel->SetXPos(0);
    FButtonPanel->SetYPos(0);
    ShowPictures();
}

void TEventGraph::SyncWithLog()
{
    TDriving driving(FDriving);
    if (FSession->List() != FShownList)
        FSession->SetList(FShownList, FSession->RecordIndex());
    else
        FSession->Sync();
}

void TEventGraph::FollowSession(int)
{
    if (FDriving)
        return;
    Guard([this] { ShowRecord(); });
}

void TEventGraph::ShowVerdictNote()
{
    if (FGraphImage)
        FGraphImage->update();
    if (FPictureStrip)
        FPictureStrip->SetNote(VerdictCaption(Verdict(RecordIndex())));
}

void TEventGraph::ShowPictures()
{
    SyncWithLog();
    const int index = RecordIndex();
    const bool inList = index >= 0 && index < FShownList->Count();
    const TEvent *record = inList ? FShownList->Event(index) : nullptr;
    FPictureStrip->ShowRecord(record, index + 1);
    FPictureStrip->SetNote(VerdictCaption(Verdict(index)));
    if (!record || !FPictureStrip->HasStore())
        return;
    // The records a reviewer steps to next: their thumbnails are read meanwhile.
    if (index + 1 < FShownList->Count())
        FPictureStrip->Prefetch(FShownList->Event(index + 1));
    for (int i = index + 1; i < FShownList->Count(); ++i) {
        if (FShownList->Event(i)->Kind() == TEventKind::Fish) {
            if (i != index + 1)
                FPictureStrip->Prefetch(FShownList->Event(i));
            break;
        }
    }
}

void TEventGraph::SetPictureSettings(const TPictureSettings &settings, bool keep)
{
    try {
        FSession->SetPictureSettings(settings, keep);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
    }
}

void TEventGraph::ApplyPictureSettings()
{
    FPictureStrip->SetSettings(FSession->PictureSettings());
    FPictureStrip->setVisible(FPictureStrip->HasStore());
    PlaceParts();
    if (FGraphImage) {
        FGraphImage->Redraw();
        MoveCursor(FButtonPanel->XPos());
    }
}

void TEventGraph::ChoosePictureStore(QObject *)
{
    TPictureSettings settings = FPictureStrip->Settings();
    if (settings.Store.isEmpty())
        settings.Store = ConfiguredPictureStore();
    TfrmPictureStore dialog(this);
    if (!dialog.Execute(settings))
        return;
    const bool hasLog = !FShownList->Filename().isEmpty();
    SetPictureSettings(settings, hasLog);
    ShowPictures();
}

void TEventGraph::ReloadReview()
{
    FSession->ReloadReview();
}

bool TEventGraph::SetVerdict(TVerdict verdict)
{
    SyncWithLog();
    TReviewSession::TVerdictStep step = TReviewSession::TVerdictStep::NotWritten;
    try {
        TDriving driving(FDriving);
        step = FSession->SetVerdict(verdict);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
        return false;
    }
    switch (step) {
    case TReviewSession::TVerdictStep::NotWritten:
        return false;
    case TReviewSession::TVerdictStep::Stepped:
        ShowRecord();
        break;
    case TReviewSession::TVerdictStep::NoFishLeft:
        Inform(QStringLiteral("No more fish without a verdict"));
        break;
    case TReviewSession::TVerdictStep::QueueEnd: {
        const TQueueFilter &f = FSession->Queue().Filter();
        Inform(f.Unreviewed && f.Kind == TEventKind::Fish ? QStringLiteral("No more fish without a verdict")
                                                          : QStringLiteral("No more records in the review queue"));
        break;
    }
    case TReviewSession::TVerdictStep::Saved:
        break;
    }
    return true;
}

bool TEventGraph::SetReviewQueue(const TQueueFilter &filter)
{
    SyncWithLog();
    bool set = false;
    {
        TDriving driving(FDriving);
        set = FSession->SetQueue(filter);
    }
    if (!set) {
        Inform(QStringLiteral("No record of this log is %1").arg(filter.Describe()));
        return false;
    }
    ShowRecord();
    return true;
}

qint64 TEventGraph::UndoVerdict()
{
    return StepVerdict(&TReviewSession::Undo);
}

qint64 TEventGraph::RedoVerdict()
{
    return StepVerdict(&TReviewSession::Redo);
}

qint64 TEventGraph::StepVerdict(qint64 (TReviewSession::*step)())
{
    SyncWithLog();
    qint64 record = 0;
    try {
        TDriving driving(FDriving);
        record = (FSession->*step)();
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
        return 0;
    }
    if (record)
        ShowRecord();
    return record;
}

bool TEventGraph::VerdictForKey(int qtKey, Qt::KeyboardModifiers modifiers, TVerdict &verdict)
{
    // Shift is allowed (caps, and ? is Shift+/ on most layouts); other modifiers are not.
    if (modifiers & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    switch (qtKey) {
    case Qt::Key_U:
        verdict = TVerdict::Up;
        return true;
    case Qt::Key_D:
        verdict = TVerdict::Down;
        return true;
    case Qt::Key_N:
        verdict = TVerdict::NotFish;
        return true;
    case Qt::Key_Question:
        verdict = TVerdict::Unsure;
        return true;
    case Qt::Key_Delete:
        verdict = TVerdict::None;
        return true;
    default:
        return false;
    }
}
