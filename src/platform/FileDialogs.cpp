#include "FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
TFileDialogResponder &Current()
{
    static TFileDialogResponder responder;
    return responder;
}

std::optional<QString> ShowFileDialog(const TFileDialogRequest &r, QWidget *parent)
{
    const bool save = r.Kind == TFileDialogRequest::Kind::Save;
    QString title = r.Title;
    if (title.isEmpty())
        title = save ? QStringLiteral("Save As") : QStringLiteral("Open");
    QFileDialog dlg(parent, title);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(!save && r.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.OverwritePrompt);
    const QStringList filters = QtNameFilters(r.Filter);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    dlg.setDefaultSuffix(r.DefaultExt);
    if (!r.InitialDir.isEmpty())
        dlg.setDirectory(r.InitialDir);
    if (!r.InitialName.isEmpty())
        dlg.selectFile(r.InitialName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

bool Run(TFileDialogRequest r, QWidget *parent, QString &fileName)
{
    r.InitialName = fileName;
    // Copy: a responder may replace itself while it answers.
    const TFileDialogResponder responder = Current();
    const std::optional<QString> chosen = responder ? responder(r) : ShowFileDialog(r, parent);
    if (!chosen || chosen->isEmpty())
        return false;
    fileName = WithDefaultExt(*chosen, r.DefaultExt);
    return true;
}
} // namespace

TFileDialogResponder SetFileDialogResponder(TFileDialogResponder responder)
{
    TFileDialogResponder old = std::move(Current());
    Current() = std::move(responder);
    return old;
}

QStringList QtNameFilters(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        QStringList patterns;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            if (!t.isEmpty())
                patterns << (t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        if (patterns.isEmpty())
            continue;
        // Qt takes the patterns from the parentheses at the end of the text, so the
        // description's own list is replaced by the one that is really applied.
        static const QRegularExpression trailingList(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        desc.remove(trailingList);
        if (desc.isEmpty())
            desc = patterns.join(QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(desc, patterns.join(QLatin1Char(' ')));
    }
    return out;
}

QString WithDefaultExt(const QString &path, const QString &ext)
{
    if (ext.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + ext;
}

namespace {
// What an open and a save dialog share.
template <class Dialog> TFileDialogRequest RequestOf(const Dialog &dialog)
{
    TFileDialogRequest r;
    r.Title = dialog.Title;
    r.Filter = dialog.Filter;
    r.DefaultExt = dialog.DefaultExt;
    r.InitialDir = dialog.InitialDir;
    return r;
}
} // namespace

bool TOpenDialog::Execute(QWidget *parent)
{
    TFileDialogRequest r = RequestOf(*this);
    r.Kind = TFileDialogRequest::Kind::Open;
    r.MustExist = MustExist;
    return Run(r, parent, FileName);
}

bool TSaveDialog::Execute(QWidget *parent)
{
    TFileDialogRequest r = RequestOf(*this);
    r.Kind = TFileDialogRequest::Kind::Save;
    r.OverwritePrompt = OverwritePrompt;
    return Run(r, parent, FileName);
}
