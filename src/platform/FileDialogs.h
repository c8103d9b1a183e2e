#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Open and save dialogs through one seam, so tests can script the answer.
// Filters use the "Description|*.ext|Other|*.a;*.b" form.
struct TFileDialogRequest {
    enum class Kind { Open, Save } Kind = Kind::Open;
    QString Title;
    QString Filter;
    QString DefaultExt; // without the dot
    QString InitialName;
    QString InitialDir; // where the dialog starts when InitialName names no folder
    bool MustExist = false;       // path and file must exist (open)
    bool OverwritePrompt = false; // ask before an existing file is chosen (save)
};

// Returns the chosen path, or nothing when cancelled.
using TFileDialogResponder = std::function<std::optional<QString>(const TFileDialogRequest &)>;
TFileDialogResponder SetFileDialogResponder(TFileDialogResponder responder);

// Qt's name filters for a "Description|*.ext|..." filter; "*.*" matches every file.
QStringList QtNameFilters(const QString &filter);
// The path with "." + ext appended when its file name has no extension (ext without the dot).
QString WithDefaultExt(const QString &path, const QString &ext);

class TOpenDialog {
public:
    QString Title, Filter, DefaultExt, FileName, InitialDir;
    bool MustExist = true;
    bool Execute(QWidget *parent = nullptr); // true when confirmed; FileName holds the choice
};

class TSaveDialog {
public:
    QString Title, Filter, DefaultExt, FileName, InitialDir;
    bool OverwritePrompt = false;
    bool Execute(QWidget *parent = nullptr);
};
