#include "LogPrint.h"

#include "EventListModel.h"
#include "widgets/EventListView.h"
#include "widgets/FormLayout.h"
#include "widgets/Glyphs.h"
#include "widgets/SpinEdit.h"
#include "eventlog/Event.h"
#include "eventlog/EventList.h"
#include "eventlog/EventSelection.h"
#include "platform/Application.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"
#include "resources/Glyphs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace {
constexpr TControlPlace EditPlaces[] = {
    {"clboxLogs", 16, 88, 305, 177}, {"cmbbxFormat", 336, 96, 89, 0}, {"bbtnPrint", 336, 152, 89, 33},
    {"bbtnSave", 336, 88, 89, 33},   {"cboxNew", 337, 128, 84, 17},   {"SpinEdit1", 336, 240, 81, 23},
};

constexpr int ItemHeight = 13;
// A row of tick buttons under the list, in a strip added below the designed form.
constexpr int TickRowTop = 274, TickRowHeight = 25, TickRowStrip = 34;
constexpr TControlPlace TickPlaces[] = {
    {"bbtnTickFish", 16, TickRowTop, 100, TickRowHeight},
    {"bbtnTickQueue", 120, TickRowTop, 100, TickRowHeight},
    {"bbtnClearTicks", 224, TickRowTop, 97, TickRowHeight},
    {"chkbxWholeTrace", 337, 128, 88, 17},
};
} // namespace

TfrmEdit::TfrmEdit(QWidget *owner, TPrinter &printer) : TfrmLog(owner), FPrinter(printer)
{
    setWindowTitle(QStringLiteral("Log File Edit"));

    // The event list control must be the first list of the form: it is made first.
    // Rows are all one height: the view places them by arithmetic, so a long load adds
    // rows at the cost of those rows alone and they show while it runs.
    auto *view = new TEventListView(this);
    view->SetRowHeight(ItemHeight);
    clboxLogs = view;
    clboxLogs->setObjectName(QStringLiteral("clboxLogs"));
    // Fixed pitch, so the captions' fields line up in columns as in Select Log File.
    clboxLogs->setFont(MakeFont(QStringLiteral("Courier New"), -11));
    auto *model = new TEventListModel(clboxLogs);
    model->SetCheckable(true);
    clboxLogs->setModel(model);
    clboxLogs->setSelectionMode(QAbstractItemView::SingleSelection);
    clboxLogs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    clboxLogs->setTextElideMode(Qt::ElideNone);
    clboxLogs->setWordWrap(false);
    clboxLogs->installEventFilter(this);
    clboxLogs->viewport()->installEventFilter(this);

    cmbbxFormat = new QComboBox(this);
    cmbbxFormat->setObjectName(QStringLiteral("cmbbxFormat"));
    cmbbxFormat->setEditable(false);
    cmbbxFormat->addItems(TPageGrid::FormatNames());

    bbtnPrint = new QPushButton(this);
    bbtnPrint->setObjectName(QStringLiteral("bbtnPrint"));
    bbtnPrint->setText(QStringLiteral("&Print"));
    bbtnPrint->setIcon(Glyph(QStringLiteral("PRINT")));
    bbtnPrint->setDefault(true);
    bbtnPrint->setEnabled(false);

    bbtnSave = new QPushButton(this);
    bbtnSave->setObjectName(QStringLiteral("bbtnSave"));
    bbtnSave->setText(QStringLiteral("&Save"));
    bbtnSave->setIcon(SaveGlyph());
    bbtnSave->setEnabled(false);

    cboxNew = new QCheckBox(this);
    cboxNew->setObjectName(QStringLiteral("cboxNew"));
    cboxNew->setText(QStringLiteral("New Format"));

    chkbxWholeTrace = new QCheckBox(this);
    chkbxWholeTrace->setObjectName(QStringLiteral("chkbxWholeTrace"));
    chkbxWholeTrace->setText(QStringLiteral("Whole trace"));
    chkbxWholeTrace->setToolTip(
        QStringLiteral("Ticked: each whole trace fitted to its cell. Unticked: the first 4 seconds across the cell."));
    auto tickButton = [this](const char *name, const char *text) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(QLatin1String(text));
        b->setAutoDefault(false);
        return b;
    };
    bbtnTickFish = tickButton("bbtnTickFish", "Tick All &Fish");
    bbtnTickQueue = tickButton("bbtnTickQueue", "Tick &Queue");
    bbtnClearTicks = tickButton("bbtnClearTicks", "C&lear");
    bbtnTickQueue->setVisible(false);

    PlaceControls(this, EditPlaces);
    PlaceControls(this, TickPlaces);
    setFixedSize(width(), height() + TickRowStrip);
    {
        // Whole rows only: the list's inside is a multiple of the row height.
        const int frame = 2 * clboxLogs->frameWidth();
        const QRect r = clboxLogs->geometry();
        clboxLogs->setGeometry(r.left(), r.top(), r.width(), frame + (r.height() - frame) / ItemHeight * ItemHeight);
    }
    // A drop-down list is as high as its font makes it, and wide enough for its longest
    // item: this style needs more room beside the arrow than 89 px leave. The extra goes
    // left into the gap beside the list when the form's edge is near.
    const QSize hint = cmbbxFormat->sizeHint();
    const int comboWidth = std::max(89, hint.width());
    const int comboLeft = std::max(clboxLogs->geometry().right() + 1, std::min(336, width() - 4 - comboWidth));
    cmbbxFormat->setGeometry(comboLeft, 96, comboWidth, hint.height());
    setTabOrder(btbtnLog, cmbbxFormat);
    setTabOrder(cmbbxFormat, clboxLogs);
    setTabOrder(clboxLogs, cboxNew);
    setTabOrder(cboxNew, bbtnSave);
    setTabOrder(bbtnSave, bbtnPrint);

    FSaveDialog1.Title = QStringLiteral("Save As");
    FSaveDialog1.DefaultExt = QStringLiteral("lg2");
    FSaveDialog1.Filter = QStringLiteral("Brenmoor Log Files (*.lg2)|*.lg2|All Files (*.*)|*.*");
    // The question before replacing a file is this dialog's own.
    FSaveDialog1.OverwritePrompt = false;

    FindEventListBox();

    connect(model, &TEventListModel::TickChanged, this, Guarded([this](int row, bool t) { TickChanged(row, t); }));
    // A new load empties the list and its ticks.
    connect(model, &QAbstractItemModel::modelReset, this, Guarded([this](auto &&...) { UpdateButtons(); }));
    connect(clboxLogs, &QListView::clicked, this, Guarded([this](auto &&...) { clboxLogsClick(); }));
    connect(cmbbxFormat, &QComboBox::currentIndexChanged, this, Guarded([this](auto &&...) { cmbbxFormatChange(); }));
    connect(bbtnPrint, &QPushButton::clicked, this, Guarded([this](auto &&...) { bbtnPrintClick(); }));
    connect(bbtnSave, &QPushButton::clicked, this, Guarded([this](auto &&...) { bbtnSaveClick(); }));
    connect(bbtnTickFish, &QPushButton::clicked, this, Guarded([this](auto &&...) { TickAllFish(); }));
    connect(bbtnClearTicks, &QPushButton::clicked, this, Guarded([this](auto &&...) { ClearTicks(); }));
    connect(bbtnTickQueue, &QPushButton::clicked, this, Guarded([this](auto &&...) {
                if (OnQueueRecords)
                    TickRecords(OnQueueRecords());
            }));

    SetMode(emPrint);
    cmbbxFormat->setCurrentIndex(0);
    cmbbxFormatChange();
}

void TfrmEdit::SetMode(TEditMode mode)
{
    FMode = mode;
    const bool print = mode == emPrint;
    setWindowTitle(print ? QStringLiteral("Multiple Print Selection") : QStringLiteral("Log File Events Selection"));
    bbtnPrint->setVisible(print);
    cmbbxFormat->setVisible(print);
    bbtnSave->setVisible(!print);
    cboxNew->setVisible(!print);
    chkbxWholeTrace->setVisible(print);
    UpdateButtons();
}

void TfrmEdit::cmbbxFormatChange()
{
    int columns = 0, rows = 0;
    auto orientation = TPrinter::Orientation::Landscape;
    if (TPageGrid::ParseFormat(cmbbxFormat->currentText(), columns, rows, orientation))
        SetPrintFormat(columns, rows, orientation);
}

void TfrmEdit::SetPrintFormat(int columns, int rows, TPrinter::Orientation orientation)
{
    FGrid.SetFormat(FPrinter, columns, rows, orientation);
}

bool TfrmEdit::SelectFormat(const QString &name)
{
    const int i = cmbbxFormat->findText(name);
    if (i < 0)
        return false;
    {
        // Applied here rather than by the signal, so a printer's refusal reaches the caller.
        const QSignalBlocker quiet(cmbbxFormat);
        cmbbxFormat->setCurrentIndex(i);
    }
    cmbbxFormatChange();
    return true;
}

int TfrmEdit::PriorInGroup(int index) const
{
    TEventListModel *m = EventListModel();
    return PriorInTrace([m](int i) { return m->EventAt(i); }, index);
}

int TfrmEdit::NextInGroup(int index) const
{
    TEventListModel *m = EventListModel();
    return NextInTrace([m](int i) { return m->EventAt(i); }, index, m->rowCount());
}

void TfrmEdit::TickGroup(int index, bool ticked)
{
    TEventListModel *m = EventListModel();
    if (!m->EventAt(index))
        return;
    m->SetTicked(index, ticked);
    for (int i = PriorInGroup(index); i >= 0; i = PriorInGroup(i))
        m->SetTicked(i, ticked);
    for (int i = NextInGroup(index); i >= 0; i = NextInGroup(i))
        m->SetTicked(i, ticked);
    UpdateButtons();
}

void TfrmEdit::TickChanged(int row, bool ticked)
{
    // A click on a tick box does not select its item by itself; the item whose tick
    // changed becomes the selected one, and the number box follows.
    if (row != SelectedRow())
        SpinEdit1->SetValue(row + 1);
    TickGroup(row, ticked);
}

void TfrmEdit::TickAllFish()
{
    TEventListModel *m = EventListModel();
    const int rows = m->Count();
    std::vector<int> fish;
    for (int i = 0; i < rows; ++i)
        if (const TEvent *e = m->EventAt(i); e && e->Kind() == TEventKind::Fish)
            fish.push_back(i);
    TickRecords(fish);
}

void TfrmEdit::TickRecords(const std::vector<int> &indexes)
{
    TEventListModel *m = EventListModel();
    const int rows = m->Count();
    std::vector<unsigned char> ticks(size_t(rows), 0);
    for (int i = 0; i < rows; ++i)
        ticks[size_t(i)] = m->Ticked(i) ? 1 : 0;
    TickTraces([m](int i) { return m->EventAt(i); }, rows, indexes, ticks);
    m->SetTicks(ticks);
    UpdateButtons();
}

void TfrmEdit::ClearTicks()
{
    EventListModel()->SetTicks({});
    UpdateButtons();
}

void TfrmEdit::SetQueueSource(std::function<std::vector<int>()> source)
{
    OnQueueRecords = std::move(source);
    bbtnTickQueue->setVisible(bool(OnQueueRecords));
}

bool TfrmEdit::WholeTrace() const
{
    return chkbxWholeTrace->isChecked();
}

void TfrmEdit::SetWholeTrace(bool whole)
{
    chkbxWholeTrace->setChecked(whole);
}

namespace {
QString &SessionPdf()
{
    static QString path;
    return path;
}
} // namespace

QString TfrmEdit::SessionPdfFile()
{
    return SessionPdf();
}

void TfrmEdit::SetSessionPdfFile(const QString &path)
{
    SessionPdf() = path;
}

bool TfrmEdit::ChoosePdfFile(QString &path)
{
    if (!SessionPdf().isEmpty()) {
        path = SessionPdf();
        return true;
    }
    TSaveDialog dlg;
    dlg.Title = QStringLiteral("Print to PDF File");
    dlg.Filter = QStringLiteral("PDF file (*.pdf)|*.pdf");
    dlg.DefaultExt = QStringLiteral("pdf");
    dlg.OverwritePrompt = true;
    const QString log = EventListModel()->List() ? EventListModel()->List()->Filename() : Filename();
    if (!log.isEmpty()) {
        const QFileInfo info(log);
        dlg.InitialDir = info.absolutePath();
        dlg.FileName = info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral("_multiprint.pdf"));
    }
    if (!dlg.Execute(this))
        return false;
    SessionPdf() = path = dlg.FileName;
    return true;
}

bool TfrmEdit::Ticked(int index) const
{
    return EventListModel()->Ticked(index);
}

int TfrmEdit::TickedCount() const
{
    return EventListModel()->TickedCount();
}

void TfrmEdit::UpdateButtons()
{
    const bool any = TickedCount() > 0;
    if (bbtnPrint->isVisibleTo(this))
        bbtnPrint->setEnabled(any);
    if (bbtnSave->isVisibleTo(this))
        bbtnSave->setEnabled(any);
}

bool TfrmEdit::bbtnPrintClick()
{
    // The message loop runs during a load, but the list being loaded cannot be read.
    if (IsLoading())
        return false;
    TEventListModel *m = EventListModel();
    const int rows = m->Count();
    FGrid.PrepareJob(FPrinter);
    // No printer: the pages go to the file chosen once for this run, not to one asked
    // for at every print.
    QString pdf;
    if (FPrinter.NeedsOutputFile()) {
        if (!ChoosePdfFile(pdf))
            return false;
        FPrinter.SetOutputFileName(pdf);
    }
    struct ResetFile {
        TPrinter &printer;
        bool set;
        ~ResetFile()
        {
            if (set)
                printer.SetOutputFileName(QString());
        }
    } resetFile{FPrinter, !pdf.isEmpty()};
    FLastPdfFile.clear();
    std::vector<int> ticked;
    for (int row = 0; row < rows; ++row)
        if (m->Ticked(row))
            ticked.push_back(row);
    if (!FGrid.Print(FPrinter, ticked, [this](int row, const TPageCell &c) {
            if (OnPrint)
                OnPrint(row, c.Left, c.Top, c.Width, c.Height);
        }))
        return false;
    if (!pdf.isEmpty()) {
        FLastPdfFile = pdf;
        MessageDlg(QStringLiteral("The pages were written to %1").arg(QDir::toNativeSeparators(pdf)),
                   TMsgDlgType::Information, mbOK);
    }
    return true;
}

void TfrmEdit::bbtnSaveClick()
{
    if (IsLoading())
        return;
    if (!FSaveDialog1.Execute(this))
        return;
    const QString name = FSaveDialog1.FileName;
    // The save dialog refuses read-only files; renaming over one would replace it.
    if (QFileInfo::exists(name) && !QFileInfo(name).isWritable()) {
        MessageDlg(name + QStringLiteral(" is read-only. Choose another name."), TMsgDlgType::Warning, mbOK);
        return;
    }
    if (QFileInfo::exists(name)
        && MessageDlg(QStringLiteral("Warning: File ") + name + QStringLiteral(" Already Exists. Overwrite?"),
                      TMsgDlgType::Warning, mbYes | mbNo)
               != mrYes)
        return;
    SaveTicked(name);
}

void TfrmEdit::SaveTicked(const QString &file)
{
    TEventListModel *m = EventListModel();
    const TEventList *list = m->List();
    if (!list)
        return;
    const auto format = cboxNew->isChecked() ? TSelectionFormat::ChosenSamplesOnly : TSelectionFormat::AsRecorded;
    WriteOutputFile(file, [&](QIODevice &out) {
        WriteEventSelection(
            *list, [m](int i) { return m->Ticked(i); }, format, out);
    });
}

void TfrmEdit::clboxLogsClick()
{
    SpinEdit1->SetValue(SelectedRow() + 1);
}

bool TfrmEdit::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == clboxLogs && event->type() == QEvent::KeyRelease)
        || (watched == clboxLogs->viewport() && event->type() == QEvent::MouseButtonRelease))
        Guard([this] { clboxLogsClick(); });
    return TfrmLog::eventFilter(watched, event);
}
