#include "PagePrint.h"

#include "GraphPicture.h"
#include "eventlog/Event.h"
#include "platform/Guard.h"

#include <algorithm>

namespace {
constexpr int CellGap = 10; // printer pixels left free to the right of and below each cell

const char *const Formats[] = {"1x1 Landscape", "3x7 Portrait"};
} // namespace

QStringList TPageGrid::FormatNames()
{
    QStringList names;
    for (const char *f : Formats)
        names << QString::fromLatin1(f);
    return names;
}

bool TPageGrid::ParseFormat(const QString &name, int &columns, int &rows, TPrinter::Orientation &orientation)
{
    // The first character is the column count, the third the row count, the fifth "P"
    // for portrait.
    if (name.size() < 5)
        return false;
    columns = name.at(0).digitValue();
    rows = name.at(2).digitValue();
    orientation = name.at(4) == QLatin1Char('P') ? TPrinter::Orientation::Portrait : TPrinter::Orientation::Landscape;
    return true;
}

void TPageGrid::SetFormat(TPrinter &printer, int columns, int rows, TPrinter::Orientation orientation)
{
    if (columns < 1 || rows < 1)
        return;
    FOrientation = orientation;
    const int cells = columns * rows;
    FCells.assign(size_t(cells), TPageCell());
    printer.SetOrientation(orientation);
    const int px = printer.PageWidth() / columns;
    const int py = printer.PageHeight() / rows;
    for (int k = 0; k < cells; ++k) {
        TPageCell &c = FCells[size_t(k)];
        c.Left = (k % columns) * px;
        c.Top = (k / columns) * py;
        c.Width = px - CellGap;
        c.Height = py - CellGap;
    }
}

void TPageGrid::PrepareJob(TPrinter &printer) const
{
    printer.SetOrientation(FOrientation);
    printer.SetTitle(QStringLiteral("Brenmoor Batch Log Print"));
}

bool TPageGrid::Print(TPrinter &printer, const std::vector<int> &records, const TDrawRecord &draw) const
{
    if (!printer.BeginDoc())
        return false;
    // Ends the job on the way out of a failure too, so the pages printed so far are
    // delivered; the failure itself is what the caller hears of.
    struct EndJob {
        TPrinter &printer;
        ~EndJob()
        {
            if (printer.Printing())
                Guard([this] { printer.EndDoc(); });
        }
    } endJob{printer};
    size_t slot = 0;
    for (int record : records) {
        if (slot >= FCells.size()) {
            printer.NewPage();
            slot = 0;
        }
        if (draw)
            draw(record, FCells[slot]);
        ++slot;
    }
    printer.EndDoc();
    return true;
}

void PrintOnPage(TGraphPicture &picture, bool fit)
{
    const TPrinter &printer = Printer();
    picture.SetPagePrintRect(printer.PageWidth(), printer.PageHeight());
    picture.SetPrintFit(fit);
    picture.PrintPage();
}

void PrintInCell(TGraphPicture &picture, const TPageCell &cell, bool fit)
{
    picture.SetPrintRect(cell.Left, cell.Top, cell.Width, cell.Height);
    picture.SetPrintFit(fit);
    picture.DrawToPrinter();
}

int PriorInTrace(const TEventAt &at, int index)
{
    const TEvent *e = at(index);
    if (!e)
        return -1;
    for (int i = index - 1; i >= 0; --i) {
        const TEvent *p = at(i);
        if (p && p->Channel() == e->Channel())
            return p->Finished() ? -1 : i;
    }
    return -1;
}

int NextInTrace(const TEventAt &at, int index, int count)
{
    const TEvent *e = at(index);
    if (!e || e->Finished())
        return -1;
    for (int i = index + 1; i < count; ++i) {
        const TEvent *n = at(i);
        if (n && n->Channel() == e->Channel())
            return i;
    }
    return -1;
}

void TickTraces(const TEventAt &at, int count, const std::vector<int> &indexes, std::vector<unsigned char> &ticks)
{
    ticks.resize(size_t(std::max(count, 0)), 0);
    // A trace shares one state: each record brings the events that continue its trace.
    for (int index : indexes) {
        if (index < 0 || index >= count || ticks[size_t(index)])
            continue;
        ticks[size_t(index)] = 1;
        for (int i = PriorInTrace(at, index); i >= 0 && !ticks[size_t(i)]; i = PriorInTrace(at, i))
            ticks[size_t(i)] = 1;
        for (int i = NextInTrace(at, index, count); i >= 0 && !ticks[size_t(i)]; i = NextInTrace(at, i, count))
            ticks[size_t(i)] = 1;
    }
}
