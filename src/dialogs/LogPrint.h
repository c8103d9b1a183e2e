#pragma once

#include "Log.h"
#include "drawing/PagePrint.h"
#include "platform/FileDialogs.h"
#include "platform/Printer.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;

enum TEditMode { emSelect = 0, emPrint = 1 };

// "Log File Edit": the user opens a log, ticks events and prints every ticked event in
// one job, one trace per cell of a page grid (1x1 landscape or 3x7 portrait), or, in the
// events-selection mode, saves them as a log of their own. The page grid and the print
// loop are the drawing library's; the owner (a hidden event graph) draws each event
// through OnPrint.
class TfrmEdit : public TfrmLog {
public:
    // One cell of the page grid, in printer pixels.
    using TCell = TPageCell;

    // The format of the first item is applied at once, which sets printer's orientation.
    explicit TfrmEdit(QWidget *owner = nullptr, TPrinter &printer = Printer());

    void SetMode(TEditMode mode);
    TEditMode Mode() const { return FMode; }

    // Builds the cell grid from the printer's page in that orientation, which the
    // printer keeps from now on.
    void SetPrintFormat(int columns, int rows, TPrinter::Orientation orientation);
    const std::vector<TCell> &Cells() const { return FGrid.Cells(); }
    int CellsPerPage() const { return FGrid.CellsPerPage(); }
    TPrinter::Orientation Orientation() const { return FGrid.Orientation(); }

    // The neighbours of item index in its trace group, or -1.
    int PriorInGroup(int index) const;
    int NextInGroup(int index) const;
    // Gives item index and every item of its group the state ticked, as a tick in the
    // list does, then updates the buttons.
    void TickGroup(int index, bool ticked);
    bool Ticked(int index) const;
    int TickedCount() const;

    // Ticks every fish (with the events that continue its trace), or the records a queue
    // names (0-based indexes), or nothing.
    void TickAllFish();
    void TickRecords(const std::vector<int> &indexes);
    void ClearTicks();
    // The records Tick Queue ticks, asked for when it is pressed; the button shows only
    // while this is set.
    std::function<std::vector<int>()> OnQueueRecords;
    void SetQueueSource(std::function<std::vector<int>()> source);

    // Paper at the fixed scale (4 s across a cell) or the whole trace fitted to the cell.
    bool WholeTrace() const;
    void SetWholeTrace(bool whole);

    // With no printer installed the pages go to a PDF file, asked for once while the
    // program runs (proposing LOG_multiprint.pdf beside the log) and kept for later prints.
    static QString SessionPdfFile();
    static void SetSessionPdfFile(const QString &path);
    // Where the last print from this dialog was written when it was a file; else empty.
    QString LastPdfFile() const { return FLastPdfFile; }

    // Print and Save are enabled exactly while something is ticked.
    void UpdateButtons();
    void cmbbxFormatChange();
    // The page formats offered, and choosing one by its text (which applies it); false
    // when there is no such format.
    static QStringList FormatNames() { return TPageGrid::FormatNames(); }
    bool SelectFormat(const QString &name);

    // Prints every ticked item in list order in one job on the printer. False when the
    // choice of a PDF file was cancelled. An error of a drawing ends the loop and passes
    // to the caller; the job is ended first, so the pages printed so far are delivered.
    bool bbtnPrintClick();
    // Asks for a file name and writes the ticked events' traces to it.
    void bbtnSaveClick();
    // Writes the ticked events' traces to file: as recorded, or with only their own
    // samples when New Format is ticked.
    void SaveTicked(const QString &file);

    TSaveDialog &SaveDialog1() { return FSaveDialog1; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clboxLogsClick();
    void TickChanged(int row, bool ticked);

    TPrinter &FPrinter;
    TEditMode FMode = emPrint;
    TPageGrid FGrid;
    TSaveDialog FSaveDialog1;

    // The PDF file of a print when no printer is installed: asked for once per run.
    bool ChoosePdfFile(QString &path);

    QString FLastPdfFile;
    QListView *clboxLogs;
    QComboBox *cmbbxFormat;
    QPushButton *bbtnPrint, *bbtnSave;
    QCheckBox *cboxNew;
    QCheckBox *chkbxWholeTrace;
    QPushButton *bbtnTickFish, *bbtnTickQueue, *bbtnClearTicks;
};
