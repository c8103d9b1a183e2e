#include "Log.h"

#include "EventListModel.h"
#include "widgets/FormLayout.h"
#include "widgets/Gauge.h"
#include "widgets/Glyphs.h"
#include "widgets/SpinEdit.h"
#include "eventlog/EventList.h"
#include "platform/Application.h"
#include "platform/Guard.h"
#include "platform/Messages.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>

namespace {
constexpr TControlPlace LogPlaces[] = {
    {"Label1", 8, 8, 0, 0},           {"eFileName", 48, 8, 273, 22},    {"bbtnFile", 336, 8, 89, 33},
    {"bbtnCancel", 336, 48, 89, 33},  {"Label2", 48, 32, 0, 0},         {"labFishCount", 72, 32, 0, 0},
    {"Label3", 132, 32, 0, 0},        {"labEventCount", 168, 32, 0, 0}, {"Label4", 232, 32, 0, 0},
    {"labDummyCount", 272, 32, 0, 0}, {"Gauge1", 16, 64, 305, 17},      {"SpinEdit1", 344, 240, 81, 23},
    {"btbtnLog", 336, 192, 89, 33},
};

constexpr int ClientWidth = 430, ClientHeight = 274;

const QString None = QStringLiteral("None");

TLogWindowOpener &LogWindowOpener()
{
    static TLogWindowOpener opener;
    return opener;
}

template <class T> T *Make(QWidget *parent, const char *name)
{
    T *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text)
{
    QLabel *l = Make<QLabel>(parent, name);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

// Labels of this form size themselves to their text.
void SetLabel(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}
} // namespace

TfrmLog::TfrmLog(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Select Event"));
    setFont(MakeFont(QStringLiteral("Arial"), -11));
    setFixedSize(ClientWidth, ClientHeight);

    Label1 = MakeLabel(this, "Label1", QStringLiteral("File:"));

    eFileName = Make<QLineEdit>(this, "eFileName");
    eFileName->setEnabled(false);
    eFileName->setReadOnly(true);
    eFileName->setFocusPolicy(Qt::NoFocus);

    bbtnFile = Make<QPushButton>(this, "bbtnFile");
    bbtnFile->setText(QStringLiteral("&File"));
    bbtnFile->setIcon(OpenFolderGlyph());

    bbtnCancel = Make<QPushButton>(this, "bbtnCancel");
    bbtnCancel->setText(QStringLiteral("&Cancel"));
    bbtnCancel->setIcon(CancelGlyph());

    Label2 = MakeLabel(this, "Label2", QStringLiteral("Fish:"));
    labFishCount = MakeLabel(this, "labFishCount", None);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Events:"));
    labEventCount = MakeLabel(this, "labEventCount", None);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("Dummy:"));
    labDummyCount = MakeLabel(this, "labDummyCount", None);

    Gauge1 = Make<TGauge>(this, "Gauge1");

    SpinEdit1 = Make<TSpinEdit>(this, "SpinEdit1");
    SpinEdit1->hide();

    btbtnLog = Make<QPushButton>(this, "btbtnLog");
    btbtnLog->setText(QStringLiteral("&Log"));

    PlaceControls(this, LogPlaces);

    setTabOrder(bbtnFile, bbtnCancel);
    setTabOrder(bbtnCancel, SpinEdit1);
    setTabOrder(SpinEdit1, btbtnLog);

    FOpenDialog.Title = QStringLiteral("Open File");
    FOpenDialog.DefaultExt = QStringLiteral("lg2");
    FOpenDialog.Filter =
        QStringLiteral("Brenmoor Log Files (*.lg2)|*.lg2|Text Files (*.txt)|*.txt|All files (*.*)|*.*");
    FOpenDialog.MustExist = true;

    connect(bbtnFile, &QPushButton::clicked, this, Guarded(this, &TfrmLog::bbtnFileClick));
    connect(bbtnCancel, &QPushButton::clicked, this, Guarded([this] { done(mrCancel); }));
    SpinEdit1->OnChange = Guarded([this] { SpinEdit1Change(); });
    connect(btbtnLog, &QPushButton::clicked, this, Guarded([this](bool) { btbtnLogClick(); }));

    FCountTimer.setSingleShot(true);
    FCountTimer.setInterval(0);
    connect(&FCountTimer, &QTimer::timeout, this, Guarded(this, &TfrmLog::ShowPendingCounts));

    AddAnchors(LogPlaces, {{"eFileName", false, false, true, false},
                           {"bbtnFile", true, false, false, false},
                           {"bbtnCancel", true, false, false, false},
                           {"Gauge1", false, false, true, false},
                           {"SpinEdit1", true, true, false, false},
                           {"btbtnLog", true, true, false, false}});
}

void TfrmLog::AddAnchors(std::span<const TControlPlace> places, std::initializer_list<TAnchor> anchors)
{
    for (const TAnchor &a : anchors) {
        auto *w = findChild<QWidget *>(QLatin1String(a.Name));
        for (const TControlPlace &p : places)
            if (w && qstrcmp(p.Name, a.Name) == 0)
                FAnchors.append({w, QRect(p.Left, p.Top, p.Width, p.Height), a});
    }
}

void TfrmLog::SetResizable(bool resizable)
{
    FResizable = resizable;
    if (resizable) {
        setMinimumSize(ClientWidth, ClientHeight);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        setSizeGripEnabled(true);
    } else {
        setSizeGripEnabled(false);
        setFixedSize(ClientWidth, ClientHeight);
    }
}

void TfrmLog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int dw = std::max(0, width() - ClientWidth), dh = std::max(0, height() - ClientHeight);
    for (const TPlacedAnchor &a : FAnchors) {
        QRect r = a.Designed;
        r.translate(a.How.MoveX ? dw : 0, a.How.MoveY ? dh : 0);
        if (a.How.GrowWidth)
            r.setWidth(r.width() + dw);
        if (a.How.GrowHeight)
            r.setHeight(r.height() + dh);
        a.Control->setGeometry(r);
    }
}

namespace {
QString &LastFolderStore()
{
    static QString folder;
    return folder;
}
} // namespace

QString TfrmLog::LastFolder()
{
    return LastFolderStore();
}

void TfrmLog::SetLastFolder(const QString &folder)
{
    LastFolderStore() = folder;
}

TfrmLog::~TfrmLog() = default;

void TfrmLog::FindEventListBox()
{
    FEventListBox = nullptr;
    FEventModel = nullptr;
    // findChildren lists the form's controls in the order they were made.
    const auto views = findChildren<QListView *>();
    if (views.isEmpty())
        return;
    FEventListBox = views.first();
    FEventModel = qobject_cast<TEventListModel *>(FEventListBox->model());
}

int TfrmLog::SelectEvent()
{
    FPendingResult = 0;
    return exec();
}

int TfrmLog::SelectedIndex() const
{
    return SpinEdit1->Value() - 1;
}

void TfrmLog::done(int result)
{
    if (FLoading) {
        // The load runs below us on the stack: close once it has returned.
        FPendingResult = result;
        return;
    }
    QDialog::done(result);
}

// Escape and the window's close box.
void TfrmLog::reject()
{
    done(mrCancel);
}

void TfrmLog::bbtnFileClick()
{
    // The message pump runs during a load, so File can be pressed again: the list must not
    // be loaded a second time while it loads.
    if (FLoading)
        return;
    const QString previous = FOpenDialog.FileName;
    // Start where the last log of any graph came from, rather than where this one was.
    FOpenDialog.InitialDir = LastFolder();
    if (!LastFolder().isEmpty() && !previous.isEmpty() && QFileInfo(previous).absolutePath() != LastFolder())
        FOpenDialog.FileName.clear();
    if (!FOpenDialog.Execute(this)) {
        FOpenDialog.FileName = previous;
        return;
    }
    LoadFile(FOpenDialog.FileName);
}

void TfrmLog::LoadFile(const QString &path)
{
    if (FLoading || !OnSelectFile)
        return;
    FOpenDialog.FileName = path;

    eFileName->setText(FOpenDialog.FileName);
    FCountTimer.stop();
    FProgressNext = 0;
    FCountsPending = false;
    FShownCount[0] = FShownCount[1] = FShownCount[2] = -1;
    SetLabel(labFishCount, None);
    SetLabel(labEventCount, None);
    SetLabel(labDummyCount, None);
    if (FEventModel)
        FEventModel->Clear();

    if (QFileInfo(path).isFile())
        SetLastFolder(QFileInfo(path).absolutePath());

    FLoading = true;
    FEndedByBadLine = false;
    struct Finish {
        TfrmLog *form;
        bool succeeded = false;
        ~Finish() { form->LoadFinished(succeeded); }
    } finish{this};
    try {
        OnSelectFile(bbtnFile);
    } catch (const EInvalidFileFormat &) {
        FEndedByBadLine = true;
        throw;
    }
    finish.succeeded = true;
}

void TfrmLog::ReadPastClick()
{
    if (FLoading || FOpenDialog.FileName.isEmpty())
        return;
    FReadPast = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{FReadPast};
    LoadFile(FOpenDialog.FileName);
}

void TfrmLog::LoadFinished(bool succeeded)
{
    FLoading = false;
    ShowPendingCounts();
    const int rows = FEventModel ? FEventModel->Count() : 0;
    if (succeeded && rows > 0) {
        SpinEdit1->SetMinValue(1);
        SpinEdit1->SetMaxValue(rows);
        SpinEdit1->SetValue(1);
        // Writing the same text raises no change, so select explicitly.
        SelectRow(0);
        SpinEdit1->show();
    }
    LoadEnded();
    if (FPendingResult != 0) {
        const int result = FPendingResult;
        FPendingResult = 0;
        QDialog::done(result);
    }
}

void TfrmLog::LogAddItem(QObject *sender)
{
    // Called at every event of a load: between two runs of the message loop only the
    // first is looked at, and the rows and counts catch up with the list when it runs.
    if (FCountsPending && sender == FCountList.data())
        return;
    auto *list = qobject_cast<TEventList *>(sender);
    if (!list || list->Count() == 0)
        return;
    if (FEventModel)
        FEventModel->CatchUp(list);
    // Setting a label's text is far slower than reading an event: the labels are written
    // from the list's counts when the message loop next runs.
    if (!FCountsPending) {
        FCountsPending = true;
        if (FCountList != list)
            FCountList = list;
        FCountTimer.start();
    }
}

void TfrmLog::ShowPendingCounts()
{
    FCountTimer.stop();
    const bool pending = FCountsPending;
    FCountsPending = false;
    TEventList *list = FCountList;
    if (!pending || !list)
        return;
    if (FEventModel) {
        FEventModel->CatchUp(list);
        FEventModel->Flush();
    }
    // A kind keeps None until the load adds an event of it.
    QLabel *labels[3] = {labFishCount, labEventCount, labDummyCount};
    for (int kind = 0; kind < 3; ++kind) {
        const int n = list->KindCount(TEventKind(kind));
        if (n > 0 && n != FShownCount[kind]) {
            SetLabel(labels[kind], QString::number(n));
            FShownCount[kind] = n;
        }
    }
}

void TfrmLog::LogProgress(QObject *sender)
{
    auto *list = qobject_cast<TEventList *>(sender);
    if (!list || list->FileSize() <= 0)
        return;
    // Called at every finish record: the percentage is worked out only when it changes.
    const qint64 pos = list->FilePos(), size = list->FileSize();
    if (pos >= FProgressNext || pos < FProgressNext - size / 100 - 1) {
        const qint64 percent = pos * 100 / size;
        Gauge1->SetProgress(int(percent));
        FProgressNext = percent >= 100 ? pos + 1 : ((percent + 1) * size + 99) / 100;
    }
}

void TfrmLog::SpinEdit1Change()
{
    // Correcting the value below raises the change again; that pass has nothing to add.
    if (!FEventListBox || FInSpinChange)
        return;
    FInSpinChange = true;
    const int rows = FEventModel ? FEventModel->Count() : 0;
    int value = SpinEdit1->Value();
    if (value > rows) {
        SpinEdit1->SetValue(rows);
        value = SpinEdit1->Value();
    }
    if (value < 1) {
        SpinEdit1->SetValue(1);
        value = SpinEdit1->Value();
    }
    FInSpinChange = false;
    SelectRow(value - 1);
}

void TfrmLog::SelectRow(int row)
{
    if (!FEventListBox)
        return;
    QItemSelectionModel *sel = FEventListBox->selectionModel();
    const int rows = FEventModel ? FEventModel->Count() : 0;
    if (row < 0 || row >= rows) {
        sel->clear();
        return;
    }
    const QModelIndex index = FEventModel->index(row);
    sel->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    FEventListBox->scrollTo(index);
}

int TfrmLog::SelectedRow() const
{
    if (!FEventListBox || !FEventModel)
        return -1;
    FEventModel->Flush();
    const QModelIndexList rows = FEventListBox->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SetLogWindowOpener(TLogWindowOpener opener)
{
    LogWindowOpener() = std::move(opener);
}

void TfrmLog::btbtnLogClick()
{
    if (LogWindowOpener())
        LogWindowOpener()(this);
}
