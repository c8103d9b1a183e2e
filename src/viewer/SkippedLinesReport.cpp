#include "SkippedLinesReport.h"

#include "eventlog/EventList.h"
#include "platform/FileDialogs.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

QByteArray SkippedLinesText(const TEventList &list)
{
    QByteArray text;
    for (const TSkippedLine &l : list.SkippedLines())
        text += "Line " + QByteArray::number(l.LineNo) + ": " + TextToOutputBytes(l.Message) + '\n';
    // Only the first lines are kept, so a log of millions of bad lines costs no more.
    const qint64 more = list.SkippedCount() - list.SkippedLines().size();
    if (more > 0)
        text += "... and " + QByteArray::number(more) + " more lines after these\n";
    return text;
}

void ReportSkippedLines(const TEventList &list, QWidget *parent)
{
    const QVector<TSkippedLine> &lines = list.SkippedLines();
    if (!list.BadLinesSilenced() || lines.isEmpty())
        return;
    TMessageRequest box(
        TMsgDlgType::Information,
        QStringLiteral("%1 records were skipped, from line %2 on").arg(list.SkippedCount()).arg(lines.first().LineNo),
        mbOK);
    box.ExtraButton = QStringLiteral("&Save List...");
    if (MessageDlg(box) != mrExtra)
        return;
    TSaveDialog dialog;
    dialog.Title = QStringLiteral("Save Skipped Lines");
    dialog.Filter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("txt");
    dialog.OverwritePrompt = true;
    const QFileInfo log(list.Filename());
    dialog.InitialDir = log.absolutePath();
    dialog.FileName = log.absoluteDir().filePath(log.completeBaseName() + QStringLiteral("-skipped.txt"));
    if (!dialog.Execute(parent))
        return;
    const QByteArray text = SkippedLinesText(list);
    try {
        WriteOutputFile(dialog.FileName, [&](QIODevice &out) {
            if (out.write(text) != text.size())
                throw Exception(QStringLiteral("Unable to write %1: %2").arg(dialog.FileName, out.errorString()));
        });
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
    }
}
