#include "Commands.h"

#include "eventlog/DataSeries.h"
#include "eventlog/EventList.h"
#include "platform/Printer.h"
#include "viewer/GraphImage.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollArea>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
// Only these verbs draw, so only they start a (headless unless told otherwise) GUI.
std::unique_ptr<QApplication> StartGui()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A headless run has no session runtime folder; saying so on every run is noise.
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.startsWith(QLatin1String("QStandardPaths:")))
                return;
            if (previous)
                previous(type, context, text);
            else
                Err(text);
        });
    static int argc = 1;
    static char name[] = "varlune-cli";
    static char *argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// A graph's picture, series and list, showing one record as the graph shows it.
struct TGraphScene {
    TEventList List;
    std::array<TDataSeries, 4> Series;
    QScrollArea Box;
    TGraphImage *Image = nullptr;

    TGraphScene()
    {
        Box.setFrameShape(QFrame::NoFrame);
        Image = new TGraphImage(&List);
        Box.setWidget(Image);
        for (int n = 1; n <= 4; ++n)
            Image->SetSeries(n, &Series[size_t(n - 1)]);
    }
};

// Loads FILE and fills the series of record recNo's channel as the graph does. Errors
// are written to standard error; false when there is nothing to draw.
bool ShowRecord(TGraphScene &g, const QString &file, int recNo, bool &failed)
{
    TEvent *e = LoadRecord(g.List, file, recNo, failed);
    if (!e)
        return false;
    const int ch = e->Channel();
    TDataSeries &s = g.Series[size_t(ch - 1)];
    s.SetStartTimes(e->StartTime(), e->StartTime());
    s.SetEvent(e);
    s.SetIsSelected(true);
    for (int n = 1; n <= 4; ++n)
        if (n != ch)
            g.Series[size_t(n - 1)].SetIsSelected(false);
    try {
        g.List.DataFile()->FillSeries(ch, e, [&s](int v) { s.SetNewDataPoint(v); });
    } catch (const Exception &ex) {
        Err(ex.Message());
        return false;
    }
    return true;
}
} // namespace

static int RunRender(const QStringList &args)
{
    QStringList rest = args;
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
        rest.remove(at, 2);
    }
    if (rest.size() != 3)
        return UsageError(QStringLiteral("render takes FILE RECNO OUT.png [--size WxH]"));
    int recNo = 0;
    if (!ParseRecordNo(rest[1], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(rest[1]));
    const auto app = StartGui();
    TGraphScene g;
    g.Box.resize(box);
    bool failed = false;
    if (!ShowRecord(g, rest[0], recNo, failed))
        return 1;
    QImage picture;
    try {
        g.Image->Redraw();
        picture = g.Image->Picture();
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    if (!picture.save(rest[2], "PNG")) {
        Err(QStringLiteral("Unable to write %1").arg(LocalText(rest[2])));
        return 1;
    }
    return failed ? 1 : 0;
}

static int RunPrint(const QStringList &args)
{
    if (args.size() != 3)
        return UsageError(QStringLiteral("print takes FILE RECNO OUT.pdf"));
    int recNo = 0;
    if (!ParseRecordNo(args[1], recNo))
        return UsageError(QStringLiteral("RECNO must be a record number, not '%1'").arg(args[1]));
    const auto app = StartGui();
    TGraphScene g;
    g.Box.resize(400, 300);
    bool failed = false;
    if (!ShowRecord(g, args[0], recNo, failed))
        return 1;
    const QString out = QFileInfo(args[2]).absoluteFilePath();
    QFile::remove(out);
    try {
        g.Image->Redraw();
        TPrinter &printer = Printer();
        printer.SetOrientation(TPrinter::Orientation::Landscape);
        printer.SetOutputFileName(out);
        // The rectangle of one graph on a page: 200 pixels in from the left and top,
        // out to the right and bottom edges.
        g.Image->SetPrintRect(200, 200, printer.PageWidth() - 200, printer.PageHeight() - 200);
        g.Image->PrintPage();
    } catch (const Exception &e) {
        Err(e.Message());
        return 1;
    }
    if (!QFileInfo(out).isFile() || QFileInfo(out).size() == 0) {
        Err(QStringLiteral("Unable to write %1").arg(LocalText(args[2])));
        return 1;
    }
    return failed ? 1 : 0;
}

// The entry point varlune-cli loads this module by: its drawing verbs live here so that
// the other verbs start without Qt's windowing libraries.
extern "C" Q_DECL_EXPORT int VarluneCliGraphics(const char *verb, const QStringList *args)
{
    if (!std::strcmp(verb, "render"))
        return RunRender(*args);
    if (!std::strcmp(verb, "print"))
        return RunPrint(*args);
    return UsageError(QStringLiteral("unknown verb '%1'").arg(QString::fromLatin1(verb)));
}
