#include "EventGraph.h"

#include "suggest/SuggestionSession.h"

#include "ButtonPanel.h"
#include "GraphImage.h"
#include "PictureStoreForm.h"
#include "PictureStrip.h"
#include "dialogs/Log.h"
#include "dialogs/LogPrint.h"
#include "dialogs/infoFile.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/PrintDialog.h"
#include "platform/Printer.h"

#include "KeyTable.h"
#include "drawing/GraphPaint.h"
#include "drawing/PagePrint.h"
#include "SkippedLinesReport.h"
#include "platform/FormatSettings.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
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
    FController = new TGraphController(this);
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

    FGraphImage = new TGraphImage(EventList());
    FScrollBox->setWidget(FGraphImage);
    // The wheel scrolls and zooms the time axis; it reaches the viewport from the picture.
    FScrollBox->viewport()->installEventFilter(this);

    for (int n = 1; n <= 4; ++n)
        FGraphImage->SetSeries(n, Series(n));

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
        if (v == TVerdict::None) {
            // Without a verdict, what the model suggests, in grey.
            text = Suggestions()->Caption(index);
            colour = QColor(0x60, 0x60, 0x60);
            return !text.isEmpty();
        }
        text = VerdictCaption(v);
        colour = QColor(QRgb(VerdictColour(v)));
        return true;
    };
    connect(FController, &TGraphController::Say, this, [](TGraphController::TSay how, const QString &text) {
        if (how == TGraphController::TSay::Information)
            Inform(text);
        else if (how == TGraphController::TSay::Plain)
            ShowMessage(text);
        else
            ShowErrorReport(text);
    });
    connect(FController, &TGraphController::TraceDropped, this, [this] { FGraphImage->Clear(); });
    connect(FController, &TGraphController::ShownListChanged, this,
            [this](TEventList *list) { FGraphImage->SetEventList(list); });
    // Reported here, inside the load: its handler reports what the load itself threw.
    connect(FController, &TGraphController::LoadEnded, this, [this](TEventList *list, bool opened) {
        if (opened)
            Fire(OnFileLoaded, this);
        ReportSkippedLines(*list, this);
    });
    TReviewSession *session = ReviewSession();
    // Another view may move the record or change verdicts; the graph follows.
    connect(session, &TReviewSession::CurrentChanged, this, &TEventGraph::FollowSession);
    connect(session, &TReviewSession::VerdictsChanged, this, Guarded([this] { ShowVerdictNote(); }));
    connect(session, &TReviewSession::PictureSettingsChanged, this, Guarded([this] { ApplyPictureSettings(); }));
    connect(session, &TReviewSession::ReviewModeChanged, this, [this](bool) { SetIsCurrent(FIsCurrent); });
    connect(session, &TReviewSession::VerdictSaved, this, [this](qint64 record, qint64 line) {
        if (OnVerdictSaved)
            OnVerdictSaved(ReviewSession()->LogFile(), record, line);
    });
    FGraphImage->setToolTip(GraphKeysToolTip());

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
    WireList(EventList());
}

void TEventGraph::WireList(TEventList *list)
{
    TfrmLog *dialog = FFormSelectLog;
    if (!dialog)
        return;
    list->OnProgress = [dialog](QObject *s) { dialog->LogProgress(s); };
    list->OnAddItem = [dialog](QObject *s) { dialog->LogAddItem(s); };
}

void TEventGraph::TakeDialogList(int index)
{
    FController->TakeDialogList(index);
    ShowRecord();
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
    if (!FController->HoldsRecord(path, index, line)) {
        if (ShownList() == EventList())
            ShowAfterReload();
        return false;
    }
    TakeDialogList(index);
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
    const TEventList *before = EventList();
    const quint64 generation = EventList()->Generation();
    const int result = FFormSelectLog->SelectEvent();
    if (result == mrOk) {
        TakeDialogList(FFormSelectLog->SelectedIndex());
    } else if (FController->ShownListReloaded(before, generation)) {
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
    FController->Load(FFormSelectLog ? FFormSelectLog->Filename() : QString(),
                      FFormSelectLog && FFormSelectLog->ReadPastBadLines());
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
    PrintOnPage(*FGraphImage, PrintWholeTrace());
}

void TEventGraph::PrintRecord(int AIndex, int ALeft, int ATop, int AWidth, int AHeight)
{
    FController->PlaceForPrint(AIndex);
    LoadRecordTrace();
    const auto *edit = dynamic_cast<const TfrmEdit *>(FFormSelectLog);
    PrintInCell(*FGraphImage, TPageCell{ALeft, ATop, AWidth, AHeight}, edit && edit->WholeTrace());
}

void TEventGraph::ShowFileInfo(QObject *)
{
    FInfoForm->ShowInfo(ShownList(), RecordIndex());
}

void TEventGraph::GraphKeyDown(QObject *, int &key, Qt::KeyboardModifiers)
{
    const int step = key == VK_PRIOR ? -10 : key == VK_NEXT ? 10 : key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
    if (step)
        MoveCursorBy(step);
}

void TEventGraph::MoveCursorBy(int samples)
{
    MoveCursor(FButtonPanel->XPos() + samples);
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
    const TTraceFormat format = sender == FSaveAscii ? TTraceFormat::Ascii : TTraceFormat::Kvr;
    if (const QString proposed = FController->ExportFileName(format); !proposed.isEmpty()) {
        FSaveDialog.InitialDir = QFileInfo(proposed).absolutePath();
        FSaveDialog.FileName = proposed;
    }
    if (!FSaveDialog.Execute(this))
        return;
    FController->ExportTrace(FSaveDialog.FileName, format);
}

bool TEventGraph::Shown(bool moved)
{
    if (moved)
        ShowRecord();
    return moved;
}

void TEventGraph::NextEvent(QObject *)
{
    Shown(FController->NextEvent());
}

void TEventGraph::PriorEvent(QObject *)
{
    Shown(FController->PriorEvent());
}

void TEventGraph::NextFish(QObject *)
{
    Shown(FController->NextFish());
}

void TEventGraph::PriorFish(QObject *)
{
    Shown(FController->PriorFish());
}

void TEventGraph::ZoomAroundCursor(double factor)
{
    // Around the cursor when it is in view, else around the middle of the box.
    const int scroll = FScrollBox->horizontalScrollBar()->value();
    const int w = FScrollBox->viewport()->width();
    int at = FGraphImage->CursorX() - scroll;
    if (FGraphImage->CursorX() < 0 || at < 0 || at > w)
        at = w / 2;
    ZoomBy(factor, at);
}

void TEventGraph::FirstRecord(QObject *)
{
    Shown(FController->FirstRecord());
}

void TEventGraph::LastRecord(QObject *)
{
    Shown(FController->LastRecord());
}

bool TEventGraph::GoToRecord(int index)
{
    return Shown(FController->GoToRecord(index));
}

bool TEventGraph::GoTo(const QString &text)
{
    return Shown(FController->GoTo(text));
}

void TEventGraph::GoToRecordPrompt(QObject *)
{
    const QString prompt = FController->GoToPrompt();
    if (prompt.isEmpty())
        return;
    QInputDialog dlg(this);
    dlg.setObjectName(QStringLiteral("dlgGoTo"));
    dlg.setWindowTitle(QStringLiteral("Go to Record"));
    dlg.setLabelText(prompt);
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
    for (const TDataSeries *s : FController->AllSeries()) {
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
        FController->DetachSeries();
        FGraphImage->Clear();
        FButtonPanel->SetXPos(0);
        FButtonPanel->SetYPos(0);
        FGraphImage->ResetCursor();
        throw;
    }
    FButtonPanel->SetFilename(ShownList()->Filename());
    const int index = RecordIndex();
    const bool inList = index >= 0 && index < ShownList()->Count();
    FButtonPanel->SetRecordNo(inList ? index + 1 : 0);
    FButtonPanel->SetTotalRecords(ShownList()->Count());
    FGraphImage->Redraw();
    MoveCursor(FButtonPanel->XPos());
    ShowPictures();
}

void TEventGraph::LoadRecordTrace()
{
    FController->LoadRecordTrace();
}

void TEventGraph::MoveCursor(int pos)
{
    for (TDataSeries *s : FController->AllSeries()) {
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

void TEventGraph::ShowAfterReload()
{
    FController->PlaceFirst();
    if (ShownList()->Count() > 0) {
        ShowRecord();
        return;
    }
    FController->DetachSeries();
    FButtonPanel->SetFilename(ShownList()->Filename());
    FButtonPanel->SetRecordNo(0);
    FButtonPanel->SetTotalRecords(0);
    FGraphImage->Clear();
    // No trace is shown, so the cursor lines must not read one that is gone.
    FButtonPanel->SetXPos(0);
    FButtonPanel->SetYPos(0);
    ShowPictures();
}

void TEventGraph::FollowSession(int)
{
    if (FController->Driving())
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
    FController->SyncWithLog();
    const TEventList *list = ShownList();
    const int index = RecordIndex();
    const bool inList = index >= 0 && index < list->Count();
    const TEvent *record = inList ? list->Event(index) : nullptr;
    FPictureStrip->ShowRecord(record, index + 1, inList && index > 0 ? list->Event(index - 1) : nullptr,
                              inList && index + 1 < list->Count() ? list->Event(index + 1) : nullptr);
    FPictureStrip->SetNote(VerdictCaption(Verdict(index)));
    if (!record || !FPictureStrip->HasStore())
        return;
    // The records a reviewer steps to next: their thumbnails are read meanwhile.
    for (int i : FController->PrefetchIndexes())
        FPictureStrip->Prefetch(list->Event(i));
}

void TEventGraph::SetPictureSettings(const TPictureSettings &settings, bool keep)
{
    try {
        ReviewSession()->SetPictureSettings(settings, keep);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
    }
}

void TEventGraph::ApplyPictureSettings()
{
    FPictureStrip->SetSettings(ReviewSession()->PictureSettings());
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
    const bool hasLog = !ShownList()->Filename().isEmpty();
    SetPictureSettings(settings, hasLog);
    ShowPictures();
}

void TEventGraph::ReloadReview()
{
    ReviewSession()->ReloadReview();
}

bool TEventGraph::TakeSuggestion()
{
    const TReviewSession::TVerdictStep step = FController->TakeSuggestion();
    if (step == TReviewSession::TVerdictStep::Stepped)
        ShowRecord();
    return step != TReviewSession::TVerdictStep::NotWritten;
}

TSuggestionSession *TEventGraph::Suggestions() const
{
    return FController->Suggestions();
}

bool TEventGraph::SetVerdict(TVerdict verdict)
{
    const TReviewSession::TVerdictStep step = FController->SetVerdict(verdict);
    if (step == TReviewSession::TVerdictStep::Stepped)
        ShowRecord();
    return step != TReviewSession::TVerdictStep::NotWritten;
}

bool TEventGraph::SetReviewQueue(const TQueueFilter &filter)
{
    return Shown(FController->SetReviewQueue(filter));
}

qint64 TEventGraph::UndoVerdict()
{
    const qint64 record = FController->UndoVerdict();
    Shown(record != 0);
    return record;
}

qint64 TEventGraph::RedoVerdict()
{
    const qint64 record = FController->RedoVerdict();
    Shown(record != 0);
    return record;
}
