#include "CsvExport.h"

#include "platform/Exception.h"
#include "platform/FileDialogs.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"

#include <QIODevice>

bool ExportCsvAs(QWidget *parent, const QString &title, const QString &fileName,
                 const std::function<QByteArray()> &csv)
{
    TSaveDialog dialog;
    dialog.Title = title;
    dialog.Filter = QStringLiteral("CSV files (*.csv)|*.csv|All files (*.*)|*.*");
    dialog.DefaultExt = QStringLiteral("csv");
    dialog.OverwritePrompt = true;
    dialog.FileName = fileName;
    if (!dialog.Execute(parent))
        return false;
    const QByteArray bytes = csv();
    try {
        WriteOutputFile(dialog.FileName, [&](QIODevice &out) {
            if (out.write(bytes) != bytes.size())
                throw Exception(QStringLiteral("Unable to write %1: %2").arg(dialog.FileName, out.errorString()));
        });
    } catch (const Exception &e) {
        MessageDlg(e.Message(), TMsgDlgType::Error, mbOK);
        return false;
    }
    return true;
}
