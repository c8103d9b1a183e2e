#pragma once

#include "platform/Printer.h"

#include <QStringList>
#include <functional>
#include <vector>

class TEvent;
class TGraphPicture;

// One cell of a page grid, in printer pixels.
struct TPageCell {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The pages of a Multi Print: a grid of cells on the printer's page, one trace to a cell.
class TPageGrid {
public:
    // "1x1 Landscape", "3x7 Portrait".
    static QStringList FormatNames();
    // "CxR Orientation": C columns, R rows, "P..." portrait, else landscape. False for a
    // text of another form.
    static bool ParseFormat(const QString &name, int &columns, int &rows, TPrinter::Orientation &orientation);

    // Sets the printer's orientation, which it keeps from now on, and lays the cells out
    // on its page.
    void SetFormat(TPrinter &printer, int columns, int rows, TPrinter::Orientation orientation);
    const std::vector<TPageCell> &Cells() const { return FCells; }
    int CellsPerPage() const { return int(FCells.size()); }
    TPrinter::Orientation Orientation() const { return FOrientation; }

    // The printer in the grid's orientation, the job named "Brenmoor Batch Log Print".
    void PrepareJob(TPrinter &printer) const;
    // One job on the printer: draw is called for each record in order with its cell, a
    // new page begun when the cells are used up. False when the job did not start (the
    // choice of its file was cancelled). A failure of a drawing ends the job, so the pages
    // printed so far are delivered, and passes on.
    using TDrawRecord = std::function<void(int record, const TPageCell &cell)>;
    bool Print(TPrinter &printer, const std::vector<int> &records, const TDrawRecord &draw) const;

private:
    std::vector<TPageCell> FCells;
    TPrinter::Orientation FOrientation = TPrinter::Orientation::Landscape;
};

// One job on the program's printer of one page with the picture's record alone on it, PrintMargin in from the
// page's edges: the first 4 seconds across it, or the whole trace when fit is set.
void PrintOnPage(TGraphPicture &picture, bool fit);

// The picture's record into a cell of the program's printer's current page: the first 4 seconds
// across it, or the whole trace when fit is set.
void PrintInCell(TGraphPicture &picture, const TPageCell &cell, bool fit);

// A trace's events: an event and the events on its channel that continue it. The event
// at an index, or null past the ones there are.
using TEventAt = std::function<const TEvent *(int index)>;
// The neighbours of an event in its trace, or -1.
int PriorInTrace(const TEventAt &at, int index);
int NextInTrace(const TEventAt &at, int index, int count);
// Ticks (one flag an event, count of them) each index and the rest of its trace.
void TickTraces(const TEventAt &at, int count, const std::vector<int> &indexes, std::vector<unsigned char> &ticks);
