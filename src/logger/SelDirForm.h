#pragma once

#include <QDialog>

class QFileSystemModel;
class QPushButton;
class QTreeView;

// "Select Directory": a tree of the file system's folders in which the user picks one.
// Folders can be renamed in place, dragged into other folders, and made anew from the
// tree's context menu.
class TfrmSelDir : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelDir(QWidget *owner = nullptr);

    // Selects and shows path (the user's home when empty). A path the tree cannot show
    // is reported in an error box; the picker opens anyway, at the home folder.
    void SetFolder(const QString &path);
    // The file system path of the selected folder; empty when none is selected.
    QString SelectedFolder() const;

    QTreeView *StShellTreeView1;
    QPushButton *btnOK, *btnCancel;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Select(const QString &path);
    void ContextMenu(const QPoint &at);
    QFileSystemModel *FModel;
};
