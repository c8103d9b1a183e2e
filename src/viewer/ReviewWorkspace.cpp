#include "ReviewWorkspace.h"
#include "platform/ProgramSettings.h"

#include "suggest/SuggestionSession.h"

#include "EventGraph.h"
#include "KeyTable.h"
#include "PictureStrip.h"
#include "platform/Exception.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "review/ReviewSession.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const QString SpeciesKey = QStringLiteral("Species");
} // namespace

TPicturePane::TPicturePane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PicturePane"));
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(160, 120);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FPlay.setInterval(CaptureIntervalMs);
    connect(&FPlay, &QTimer::timeout, this, Guarded([this] {
        if (FIndex + 1 >= FFiles.size())
            SetPlaying(false);
        else
            Step(1);
    }));
}

void TPicturePane::ShowGraph(TEventGraph *graph)
{
    FGraph = graph;
    Refresh();
}

void TPicturePane::Refresh()
{
    const TPictureStrip *strip = FGraph ? FGraph->PictureStrip() : nullptr;
    const QStringList files = strip && strip->HasSet() ? strip->Files() : QStringList();
    // The same set shown again (a verdict, the review file read again) keeps its place.
    if (files == FFiles && !files.isEmpty() && FIndex >= 0)
        return;
    SetPlaying(false);
    FFiles = files;
    FIndex = FFiles.isEmpty() ? -1 : std::max(0, strip->MarkedIndex());
    Load();
}

void TPicturePane::Step(int delta)
{
    if (FFiles.isEmpty())
        return;
    const int to = std::clamp(FIndex + delta, 0, int(FFiles.size()) - 1);
    if (to == FIndex)
        return;
    FIndex = to;
    Load();
}

void TPicturePane::SetPlaying(bool on)
{
    if (on && FFiles.size() > 1) {
        // From the start when the set was played to its end.
        if (FIndex + 1 >= FFiles.size()) {
            FIndex = 0;
            Load();
        }
        FPlay.start();
    } else {
        FPlay.stop();
    }
}

void TPicturePane::Load()
{
    FImage = QImage();
    FCaption.clear();
    if (FIndex >= 0 && FIndex < FFiles.size()) {
        QImageReader reader(FFiles[FIndex]);
        FImage = reader.read();
        const int framed = TPictureStore::EventPictureIndex(int(FFiles.size()));
        FCaption = QStringLiteral("Picture %1 of %2%3: %4")
                       .arg(FIndex + 1)
                       .arg(FFiles.size())
                       .arg(FIndex == framed ? QStringLiteral(" (the event)") : QString(),
                            QFileInfo(FFiles[FIndex]).fileName());
    }
    update();
}

QRect TPicturePane::PictureRect() const
{
    const int caption = fontMetrics().height() + 4;
    const QRect room = rect().adjusted(2, caption, -2, -2);
    if (FImage.isNull() || room.isEmpty())
        return QRect();
    const QSize fitted = FImage.size().scaled(room.size(), Qt::KeepAspectRatio);
    return QRect(room.left() + (room.width() - fitted.width()) / 2, room.top() + (room.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

void TPicturePane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    const QString caption = FFiles.isEmpty() ? QStringLiteral("No pictures for this record") : FCaption;
    p.drawText(QRect(4, 2, width() - 8, fontMetrics().height() + 2), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(caption, Qt::ElideMiddle, width() - 8));
    const QRect r = PictureRect();
    if (!r.isEmpty()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(r, FImage);
    }
}

TReviewPanel::TReviewPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ReviewPanel"));
    auto *layout = new QVBoxLayout(this);
    FCall = new QLabel(this);
    FCall->setObjectName(QStringLiteral("labCall"));
    FCall->setTextFormat(Qt::PlainText);
    FVerdict = new QLabel(this);
    FVerdict->setObjectName(QStringLiteral("labVerdict"));
    FVerdict->setTextFormat(Qt::PlainText);
    FSuggestion = new QLabel(this);
    FSuggestion->setObjectName(QStringLiteral("labSuggestion"));
    FSuggestion->setTextFormat(Qt::PlainText);
    FLearned = new QLabel(this);
    FLearned->setObjectName(QStringLiteral("labLearned"));
    FLearned->setTextFormat(Qt::PlainText);
    FLearned->setWordWrap(true);
    FSpecies = new QListWidget(this);
    FSpecies->setObjectName(QStringLiteral("lbSpecies"));
    // Keys stay with the main window: letters there are verdicts, digits species.
    FSpecies->setFocusPolicy(Qt::NoFocus);
    FNote = new QLineEdit(this);
    FNote->setObjectName(QStringLiteral("edtNote"));
    FNote->setPlaceholderText(QStringLiteral("Note (Enter keeps it)"));
    layout->addWidget(FCall);
    layout->addWidget(FVerdict);
    layout->addWidget(FSuggestion);
    layout->addWidget(FLearned);
    layout->addWidget(new QLabel(SpeciesKeysText(), this));
    layout->addWidget(FSpecies, 1);
    layout->addWidget(new QLabel(QStringLiteral("Note:"), this));
    layout->addWidget(FNote);
    connect(FSpecies, &QListWidget::itemClicked, this,
            Guarded([this](QListWidgetItem *item) { ChooseSpecies(FSpecies->row(item) + 1); }));
    FNote->installEventFilter(this);
    Refresh();
}

QStringList TReviewPanel::Species()
{
    const QStringList fallback{QStringLiteral("Salmon"), QStringLiteral("Sea trout"), QStringLiteral("Brown trout"),
                               QStringLiteral("Other")};
    QStringList names = ProgramSettings().value(SpeciesKey, fallback).toStringList();
    names.removeAll(QString());
    return names.isEmpty() ? fallback : names.mid(0, 9);
}

void TReviewPanel::SetSpecies(const QStringList &names)
{
    ProgramSettings().setValue(SpeciesKey, names);
}

void TReviewPanel::ShowGraph(TEventGraph *graph)
{
    if (graph != FGraph)
        KeepPendingNote();
    FGraph = graph;
    disconnect(FSuggestionsChanged);
    if (graph)
        FSuggestionsChanged = connect(graph->Suggestions(), &TSuggestionSession::Changed, this, Guarded([this] { Refresh(); }));
    Refresh();
}

void TReviewPanel::Refresh()
{
    const QStringList species = Species();
    TReviewSession *session = FGraph ? FGraph->ReviewSession() : nullptr;
    const TEventList *list = session ? session->List() : nullptr;
    const int index = session ? session->RecordIndex() : -1;
    const bool has = session && session->HasRecord() && list;
    const TEvent *e = has ? list->Event(index) : nullptr;
    FCall->setText(e ? QStringLiteral("Counter: Rec %1, Ch%2 %3 %4")
                           .arg(index + 1)
                           .arg(e->Channel())
                           .arg(e->DirectionText().trimmed(), e->KindText())
                     : QStringLiteral("Counter: no record"));
    const TVerdict v = has ? session->Verdict(index) : TVerdict::None;
    FVerdict->setText(v == TVerdict::None
                          ? QStringLiteral("Verdict: none yet")
                          : QStringLiteral("Verdict: ") + VerdictCaption(v).section(QStringLiteral(": "), 1));
    const TSuggestionSession *suggestions = FGraph ? FGraph->Suggestions() : nullptr;
    const QString suggested = has && suggestions ? suggestions->Caption(index) : QString();
    FSuggestion->setText(suggested.isEmpty() ? QStringLiteral("Suggested: none")
                                             : suggested + QStringLiteral(" (%1 takes it)").arg(KeyText(TKeyCommand::TakeSuggestion)));
    FLearned->setText(suggestions ? suggestions->StatusText() : QString());
    const TReviewRow *row = has ? session->Row(index) : nullptr;
    FSpecies->clear();
    for (int i = 0; i < species.size(); ++i) {
        auto *item = new QListWidgetItem(QStringLiteral("%1  %2").arg(i + 1).arg(species[i]), FSpecies);
        if (row && row->Species == species[i])
            item->setSelected(true);
    }
    // A note being typed stays while the same record is shown; on a step it is kept for the
    // record it was typed for.
    if (index != FShownIndex || FGraph != FShownGraph)
        KeepPendingNote();
    if (index != FShownIndex || FGraph != FShownGraph || !FNote->isModified())
        FNote->setText(row ? row->Note : QString());
    FShownIndex = index;
    FShownGraph = FGraph;
    FSpecies->setEnabled(has);
    FNote->setEnabled(has);
}

bool TReviewPanel::ChooseSpecies(int n)
{
    const QStringList species = Species();
    if (n < 1 || n > species.size())
        return false;
    const QString name = species[n - 1];
    return Change(&name, nullptr);
}

bool TReviewPanel::SetNote(const QString &note)
{
    return Change(nullptr, &note);
}

bool TReviewPanel::KeepPendingNote()
{
    if (!FNote->isModified() || !FShownGraph || FShownIndex < 0)
        return false;
    FNote->setModified(false);
    const QString note = FNote->text();
    TEventGraph *graph = FGraph;
    FGraph = FShownGraph;
    const bool kept = Change(nullptr, &note, FShownIndex);
    FGraph = graph;
    return kept;
}

void TReviewPanel::LeaveNote()
{
    if (FNote->isModified()) {
        FNote->setModified(false);
        SetNote(FNote->text());
    }
    // The keys go back to the window, which routes them to the graphs.
    if (QWidget *w = window())
        w->setFocus(Qt::OtherFocusReason);
}

bool TReviewPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FNote && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Taken here, before any shortcut of the window (Enter takes a suggestion there).
            event->accept();
            if (event->type() == QEvent::KeyPress)
                Guard([this] { LeaveNote(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TReviewPanel::Change(const QString *species, const QString *note, int index)
{
    TReviewSession *session = FGraph ? FGraph->ReviewSession() : nullptr;
    if (index < 0 && session)
        index = session->RecordIndex();
    if (!session || !session->List() || index < 0 || index >= session->Count() || session->LogFile().isEmpty())
        return false;
    TVerdictChange change;
    change.ChangeVerdict = false;
    if (species)
        change.Species = *species;
    if (note)
        change.Note = *note;
    try {
        session->Change(index, change);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
        return false;
    }
    Refresh();
    return true;
}
