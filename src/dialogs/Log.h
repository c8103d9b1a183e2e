#pragma once

#include "widgets/FormLayout.h"
#include "platform/FileDialogs.h"
#include "platform/Notify.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <initializer_list>

class TEventList;

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class TEventListModel;
class TGauge;
class TSpinEdit;

// Prints event AIndex (0-based, of the owner's event list) into a rectangle of the
// current printer page, in printer pixels.
using TLogSelectPrint = std::function<void(int AIndex, int ALeft, int ATop, int AWidth, int AHeight)>;

// The common base of the dialogs that open a log and pick events. It never reads a file
// itself: the owner loads the chosen file (OnSelectFile) into its event list, whose
// notifications (wired to LogAddItem and LogProgress) fill the list control, the counts
// and the gauge. Derived forms supply the list control and call FindEventListBox.
class TfrmLog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLog(QWidget *owner = nullptr);
    ~TfrmLog() override;

    // Shows the dialog modally: 1 (OK) when an event was confirmed, 2 (Cancel) otherwise.
    int SelectEvent();

    // The last file confirmed in the open dialog; empty before the first.
    QString Filename() const { return FOpenDialog.FileName; }
    // The chosen event, 0-based: the number box's value - 1 (-1 before any load).
    int SelectedIndex() const;

    TNotifyEvent OnSelectFile; // sender: the File button; loads Filename() into the owner's list
    TLogSelectPrint OnPrint;   // kept for the owner; fired by the batch print only

    // Handlers for the event list's OnAddItem and OnProgress; the sender is the list.
    virtual void LogAddItem(QObject *sender);
    void LogProgress(QObject *sender);

    // The File button's action: choose a file and have the owner load it. An error of the
    // load ends the action and passes to the caller (the application's error report).
    void bbtnFileClick();
    // The Log button: opens the live logger owned by this dialog, modally, and destroys it
    // when it closes. Nothing happens while the program has installed no opener.
    void btbtnLogClick();
    // The same load for a file chosen elsewhere (the command line), as if confirmed in
    // the open dialog.
    void LoadFile(const QString &path);
    // Writes the counts noted by LogAddItem into their labels; the message loop does it
    // during a load, and the end of a load.
    void ShowPendingCounts();
    // True while the owner loads a file chosen here.
    bool IsLoading() const { return FLoading; }

    TOpenDialog &OpenDialog() { return FOpenDialog; }
    // The first list box of the form, or null; with its rows.
    QListView *EventListBox() const { return FEventListBox; }
    TEventListModel *EventListModel() const { return FEventModel; }

    // Closing waits for a running load to return.
    void done(int result) override;
    void reject() override;

    // Off by default: the dialog keeps its designed size. When on, it can be enlarged,
    // its list growing with it; the size it was given stays while the program runs.
    void SetResizable(bool resizable);
    bool Resizable() const { return FResizable; }

    // The last load ended at a malformed line (the rest of the file was not read).
    bool LoadEndedByBadLine() const { return FEndedByBadLine; }
    // True while the file is read again past its bad lines; the owner passes it on to
    // its event list.
    bool ReadPastBadLines() const { return FReadPast; }
    // Reads the last file again, passing over every malformed line.
    void ReadPastClick();

    // The folder of the last log that any of these dialogs loaded; where open dialogs start.
    static QString LastFolder();
    static void SetLastFolder(const QString &folder);

protected:
    // Finds the event list control: the first list box among the form's controls.
    void FindEventListBox();
    // Selects row (0-based) of the list control, or nothing when it is outside the rows.
    void SelectRow(int row);
    // The row selected in the list control, or -1.
    int SelectedRow() const;
    // After every load, for controls that depend on how it ended.
    virtual void LoadEnded() {}
    // How a control follows the right and bottom edges when the dialog is enlarged.
    struct TAnchor {
        const char *Name;
        bool MoveX, MoveY, GrowWidth, GrowHeight;
    };
    void AddAnchors(std::span<const TControlPlace> places, std::initializer_list<TAnchor> anchors);
    void resizeEvent(QResizeEvent *event) override;

    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit *eFileName;
    QPushButton *bbtnFile, *bbtnCancel, *btbtnLog;
    QLabel *labFishCount, *labEventCount, *labDummyCount;
    TGauge *Gauge1;
    TSpinEdit *SpinEdit1;

private:
    void SpinEdit1Change();
    void LoadFinished(bool succeeded);

    TOpenDialog FOpenDialog;
    QListView *FEventListBox = nullptr;
    TEventListModel *FEventModel = nullptr;
    bool FLoading = false;
    bool FInSpinChange = false;
    int FPendingResult = 0; // a close asked for during a load
    // The kind counts go to their labels when the message loop next runs, read from the
    // list then: a load adds millions of events between two runs.
    QPointer<TEventList> FCountList;
    bool FCountsPending = false;
    int FShownCount[3] = {-1, -1, -1}; // per kind: the count its label shows, or -1 (None)
    QTimer FCountTimer;
    qint64 FProgressNext = 0; // the offset at which the gauge's percentage next changes
    bool FResizable = false;
    bool FEndedByBadLine = false;
    bool FReadPast = false;
    struct TPlacedAnchor {
        QWidget *Control;
        QRect Designed;
        TAnchor How;
    };
    QList<TPlacedAnchor> FAnchors;
};

// How the Log button opens the logger window (owner: the dialog). The program installs
// it, so that this library needs no logger, serial port or camera of its own.
using TLogWindowOpener = std::function<void(QWidget *owner)>;
void SetLogWindowOpener(TLogWindowOpener opener);
