#pragma once

#include <QImage>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class TEventGraph;

// The picture pane of the review workspace: the current record's framed picture large,
// scaled with its aspect kept. [ and ] step through the set, Space plays it at the rate
// the pictures were taken (one every 200 ms). It takes no keyboard focus: the main
// window's keys reach the review wherever the pane is.
class TPicturePane : public QWidget {
    Q_OBJECT
public:
    static constexpr int CaptureIntervalMs = 200;

    explicit TPicturePane(QWidget *parent = nullptr);

    // Follows graph's picture strip (null: shows nothing).
    void ShowGraph(TEventGraph *graph);
    // The set of the record shown, at its framed picture; the same set keeps its place.
    void Refresh();
    void Step(int delta);
    void SetPlaying(bool on);
    bool Playing() const { return FPlay.isActive(); }

    const QStringList &Files() const { return FFiles; }
    int Index() const { return FIndex; }
    const QImage &Image() const { return FImage; }
    // Where the picture is drawn, its aspect kept.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void Load();

    TEventGraph *FGraph = nullptr;
    QStringList FFiles;
    int FIndex = -1;
    QImage FImage;
    QString FCaption;
    QTimer FPlay;
};

// The review panel: the counter's call and the verdict of the current record in words,
// the species list (keys 1 to 9 choose) and a note; species and note are written through
// the verdict transaction into the review file's columns.
class TReviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit TReviewPanel(QWidget *parent = nullptr);

    // The species offered, from the program's settings (Salmon, Sea trout, Brown trout,
    // Other until set otherwise).
    static QStringList Species();
    static void SetSpecies(const QStringList &names);

    void ShowGraph(TEventGraph *graph);
    void Refresh();
    // Species n (1-based) for the current record; false when there is no such species or
    // record, or the change could not be written (a box says why).
    bool ChooseSpecies(int n);
    bool SetNote(const QString &note);
    // A note typed and not yet kept is written to the record it was typed for (before the
    // panel shows another record or graph); false when there is none or it failed.
    bool KeepPendingNote();

    QLabel *labCall() const { return FCall; }
    QLabel *labVerdict() const { return FVerdict; }
    QLabel *labSuggestion() const { return FSuggestion; }
    QLabel *labLearned() const { return FLearned; }
    QListWidget *lbSpecies() const { return FSpecies; }
    QLineEdit *edtNote() const { return FNote; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool Change(const QString *species, const QString *note, int index = -1);
    // Enter or Escape in the note field: the note kept, the keys back with the window.
    void LeaveNote();

    TEventGraph *FGraph = nullptr;
    QLabel *FCall = nullptr;
    QLabel *FVerdict = nullptr;
    QLabel *FSuggestion = nullptr;
    QLabel *FLearned = nullptr;
    QMetaObject::Connection FSuggestionsChanged;
    QListWidget *FSpecies = nullptr;
    QLineEdit *FNote = nullptr;
    int FShownIndex = -1;
    TEventGraph *FShownGraph = nullptr;
};
