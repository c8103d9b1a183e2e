#include "Commands.h"
#include "ModuleHost.h"

#include "drawing/PagePrint.h"
#include "drawing/RecordPicture.h"
#include "eventlog/DataFile.h"
#include "platform/OutputFile.h"
#include "platform/Printer.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// Only these verbs draw, so only they start a (headless unless told otherwise) GUI.
std::unique_ptr<QGuiApplication> StartGui()
{
    PrepareHeadlessGui();
    static int argc = 1;
    static char name[] = "varlune-cli";
    static char *argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Loads FILE and fills the series of record recNo's channel as the graph does. Errors
// are written to standard error; false when there is nothing to draw.
bool ShowRecord(TRecordPicture &g, const QString &file, qint64 recNo, bool &failed)
{
    TEvent *e = LoadRecord(g.List, file, recNo, failed);
    if (!e)
        return false;
    g.ReadVerdicts(file);
    try {
        g.ShowRecord(e->Index());
    } catch (const Exception &ex) {
        Err(ex.Message());
        return false;
    }
    return true;
}
// Takes a flag out of args; true when it was there.
bool TakeFlag(QStringList &args, const char *flag)
{
    const qsizetype at = args.indexOf(QLatin1String(flag));
    if (at < 0)
        return false;
    args.remove(at);
    return true;
}
} // namespace

constexpr qint64 MaxRenderPixels = 100'000'000;

static int RunRender(const QStringList &args)
{
    QStringList rest = args;
    const bool fit = TakeFlag(rest, "--fit");
    QSize box(400, 300);
    const qsizetype at = rest.indexOf(QStringLiteral("--size"));
    if (at >= 0) {
        if (at + 1 >= rest.size())
            return UsageError(QStringLiteral("--size needs WxH"));
        const auto m = QRegularExpression(QStringLiteral("^(\\d{1,5})x(\\d{1,5})$")).match(rest[at + 1]);
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() <= 16)
            return UsageError(
                QStringLiteral("--size must be WxH in pixels (height above 16), not '%1'").arg(rest[at + 1]));
        box = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        // Four bytes a pixel: 100 Mpixel is 400 MB of picture before its encoding.
        if (qint64(box.width()) * box.height() > MaxRenderPixels)
            return UsageError(QStringLiteral("--size %1 is %2 pixels, more than %3")
                                  .arg(rest[at + 1])
                                  .arg(qint64(box.width()) * box.height())
                                  .arg(MaxRenderPixels));
        rest.remove(at, 2);
    }
    if (rest.size() != 3)
        return UsageError(QStringLiteral("render takes FILE RECNO OUT.png [--size WxH] [--fit]"));
    qint64 recNo = 0;
    if (!ParseRecordNo(rest[1], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(rest[1]));
    if (OutIsTheLog(rest[0], rest[2]))
        return 1;
    const auto app = StartGui();
    TRecordPicture g;
    g.Picture.SetBoxSize(box);
    bool failed = false;
    if (!ShowRecord(g, rest[0], recNo, failed))
        return 1;
    QImage picture;
    try {
        g.Picture.Redraw();
        if (fit) {
            // The whole trace across the box, a short one widened.
            g.Picture.SetZoom(g.Picture.FitZoom());
            g.Picture.Redraw();
        }
        picture = g.Picture.Picture();
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    try {
        // Encoded in memory first: the file is then one checked write.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.save(&buffer, "PNG"))
            throw Exception(QStringLiteral("Unable to encode the picture for %1 as PNG").arg(rest[2]));
        WriteOutputFile(rest[2], [&](QIODevice &out) { out.write(png); });
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    return failed ? 1 : 0;
}

static int RunPrint(const QStringList &argList)
{
    QStringList args = argList;
    const bool fit = TakeFlag(args, "--fit");
    if (args.size() != 3)
        return UsageError(QStringLiteral("print takes FILE RECNO OUT.pdf [--fit]"));
    qint64 recNo = 0;
    if (!ParseRecordNo(args[1], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(args[1]));
    if (OutIsTheLog(args[0], args[2]))
        return 1;
    const auto app = StartGui();
    TRecordPicture g;
    g.Picture.SetBoxSize(QSize(400, 300));
    bool failed = false;
    if (!ShowRecord(g, args[0], recNo, failed))
        return 1;
    try {
        g.Picture.Redraw();
        // The printer writes the page beside OUT and puts it in place only when it is whole.
        TPrinter &printer = Printer();
        printer.SetOrientation(TPrinter::Orientation::Landscape);
        printer.SetOutputFileName(args[2]);
        PrintOnPage(g.Picture, fit);
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    return failed ? 1 : 0;
}

namespace {
// A record list as typed: "all", "fish", or numbers and ranges ("1-22,30,41"). Ranges
// are kept as typed, checked against the log once it is loaded.
struct TRecordList {
    enum { Numbers, All, Fish } Kind = Numbers;
    QList<QPair<qint64, qint64>> Ranges;
};

bool ParseRecordList(const QString &text, TRecordList &list)
{
    if (text == QLatin1String("all")) {
        list.Kind = TRecordList::All;
        return true;
    }
    if (text == QLatin1String("fish")) {
        list.Kind = TRecordList::Fish;
        return true;
    }
    static const QRegularExpression item(QStringLiteral("^(\\d+)(?:-(\\d+))?$"));
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const auto m = item.match(part.trimmed());
        qint64 first = 0, last = 0;
        if (!m.hasMatch() || !ParseRecordNo(m.captured(1), first)
            || !ParseRecordNo(m.hasCaptured(2) ? m.captured(2) : m.captured(1), last))
            return false;
        if (last < first)
            return false;
        list.Ranges.append({first, last});
    }
    return !list.Ranges.isEmpty();
}
} // namespace

static int RunBatchPrint(const QStringList &args)
{
    QStringList rest = args;
    const bool fit = TakeFlag(rest, "--fit");
    QString format = TPageGrid::FormatNames().first();
    QString records;
    for (const char *option : {"--format", "--records"}) {
        const qsizetype at = rest.indexOf(QLatin1String(option));
        if (at < 0)
            continue;
        if (at + 1 >= rest.size())
            return UsageError(QStringLiteral("%1 needs a value").arg(QLatin1String(option)));
        (option[2] == 'f' ? format : records) = rest[at + 1];
        rest.remove(at, 2);
    }
    if (rest.size() != 2 || records.isEmpty())
        return UsageError(QStringLiteral("batch-print takes FILE OUT.pdf [--format FORMAT] --records LIST [--fit]"));
    if (!TPageGrid::FormatNames().contains(format))
        return UsageError(QStringLiteral("--format must be one of \"%1\", not '%2'")
                              .arg(TPageGrid::FormatNames().join(QStringLiteral("\", \"")), format));
    TRecordList wanted;
    if (!ParseRecordList(records, wanted))
        return UsageError(QStringLiteral("--records must be record numbers and ranges (1-22,30), all or fish, not '%1'")
                              .arg(records));
    if (OutIsTheLog(rest[0], rest[1]))
        return 1;

    const auto app = StartGui();
    // Loaded as Multi Print loads it: the events read before a failure can still be printed.
    TRecordPicture g;
    bool failed = false;
    try {
        g.List.LoadFromFile(QFileInfo(rest[0]).absoluteFilePath());
    } catch (const EFileNotFound &e) {
        Err(e.Message());
        return 1;
    } catch (const Exception &e) {
        Err(e.Message());
        failed = true;
    }
    const int count = g.List.Count();
    std::vector<int> tick;
    if (wanted.Kind == TRecordList::Numbers) {
        for (const auto &r : wanted.Ranges) {
            if (r.second > count || r.first < 1) {
                NoRecord(r.first < 1 ? r.first : std::max(r.first, qint64(count) + 1), count);
                return 1;
            }
            for (int n = int(r.first); n <= int(r.second); ++n)
                tick.push_back(n - 1);
        }
    } else {
        for (int i = 0; i < count; ++i)
            if (wanted.Kind == TRecordList::All || g.List.Event(i)->Kind() == TEventKind::Fish)
                tick.push_back(i);
    }
    // Each record brings the rest of its trace, as a tick in the dialog does.
    std::vector<unsigned char> ticks;
    TickTraces([&g, count](int i) { return i >= 0 && i < count ? g.List.Event(i) : nullptr; }, count, tick, ticks);
    std::vector<int> ticked;
    for (int i = 0; i < count; ++i)
        if (ticks[size_t(i)])
            ticked.push_back(i);
    if (ticked.empty()) {
        Err(QStringLiteral("No records to print in %1").arg(rest[0]));
        return 1;
    }
    g.ReadVerdicts(g.List.Filename());
    try {
        WriteOutputVia(rest[1], [&](const QString &scratch) {
            TPrinter &printer = Printer();
            printer.SetOutputFileName(scratch);
            struct Reset {
                TPrinter &p;
                ~Reset() { p.SetOutputFileName(QString()); }
            } reset{printer};
            // The grid is taken from the page of the printer that prints. A job that fails
            // half way is still ended, as in the dialog; its pages stay in the scratch file,
            // which is dropped, so the target keeps what it held.
            TPageGrid grid;
            int columns = 0, rows = 0;
            auto orientation = TPrinter::Orientation::Landscape;
            TPageGrid::ParseFormat(format, columns, rows, orientation);
            grid.SetFormat(printer, columns, rows, orientation);
            grid.PrepareJob(printer);
            if (!grid.Print(printer, ticked, [&](int record, const TPageCell &cell) {
                    g.ShowRecord(record);
                    PrintInCell(g.Picture, cell, fit);
                }))
                throw Exception(QStringLiteral("Nothing was printed"));
        });
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    return failed ? 1 : 0;
}

// The entry point varlune-cli loads this module by: its drawing verbs live here so that
// the other verbs start without Qt's windowing libraries.
extern "C" Q_DECL_EXPORT int VarluneCliGraphics(const char *verb, const QStringList *args, const TModuleHost *host)
{
    return RunModuleVerb("drawing", verb, args, host,
                         {{"render", RunRender}, {"print", RunPrint}, {"batch-print", RunBatchPrint}});
}
