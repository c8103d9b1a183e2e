#include "SelDirForm.h"

#include "platform/Guard.h"
#include "platform/Messages.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

namespace {
// At 96 dpi; the outer size is 328 by 301, the frame and caption take 31 of the height.
constexpr int ClientWidth = 328, ClientHeight = 270;
constexpr int ButtonWidth = 75, ButtonHeight = 25, Margin = 8;
} // namespace

TfrmSelDir::TfrmSelDir(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSelDir"));
    setWindowTitle(QStringLiteral("Select Directory"));
    resize(ClientWidth, ClientHeight);
    setSizeGripEnabled(true);

    FModel = new QFileSystemModel(this);
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    FModel->setReadOnly(false); // names are edited in place, folders dragged and dropped
    FModel->setRootPath(QDir::rootPath());

    StShellTreeView1 = new QTreeView(this);
    StShellTreeView1->setObjectName(QStringLiteral("StShellTreeView1"));
    StShellTreeView1->setModel(FModel);
    for (int c = 1; c < FModel->columnCount(); ++c)
        StShellTreeView1->hideColumn(c);
    StShellTreeView1->header()->hide();
    StShellTreeView1->setIndentation(19);
    StShellTreeView1->setRootIsDecorated(false);
    StShellTreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    StShellTreeView1->setDragDropMode(QAbstractItemView::DragDrop);
    StShellTreeView1->setDefaultDropAction(Qt::MoveAction);
    StShellTreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    StShellTreeView1->expand(FModel->index(QDir::rootPath()));

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    connect(btnOK, &QPushButton::clicked, this, Guarded([this](bool) { accept(); }));
    connect(btnCancel, &QPushButton::clicked, this, Guarded([this](bool) { reject(); }));
    connect(StShellTreeView1, &QWidget::customContextMenuRequested, this,
            Guarded([this](const QPoint &at) { ContextMenu(at); }));
}

void TfrmSelDir::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The tree grows with the window; the buttons stay at the bottom left.
    const int buttonsTop = height() - Margin - ButtonHeight;
    StShellTreeView1->setGeometry(Margin, Margin, width() - 2 * Margin, buttonsTop - 2 * Margin);
    btnOK->setGeometry(Margin, buttonsTop, ButtonWidth, ButtonHeight);
    btnCancel->setGeometry(Margin + ButtonWidth + Margin, buttonsTop, ButtonWidth, ButtonHeight);
}

void TfrmSelDir::SetFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!path.isEmpty() && !info.isDir()) {
        MessageDlg(
            QStringLiteral("The folder \"%1\" cannot be shown: %2")
                .arg(path, info.exists() ? QStringLiteral("it is not a folder") : QStringLiteral("it does not exist")),
            TMsgDlgType::Error, mbOK);
        Select(QDir::homePath());
        return;
    }
    Select(path.isEmpty() ? QDir::homePath() : info.absoluteFilePath());
}

void TfrmSelDir::Select(const QString &path)
{
    const QModelIndex index = FModel->index(path);
    if (!index.isValid())
        return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        StShellTreeView1->expand(p);
    StShellTreeView1->setCurrentIndex(index);
    StShellTreeView1->scrollTo(index);
}

QString TfrmSelDir::SelectedFolder() const
{
    const QModelIndex index = StShellTreeView1->currentIndex();
    return index.isValid() ? FModel->filePath(index) : QString();
}

void TfrmSelDir::ContextMenu(const QPoint &at)
{
    const QModelIndex index = StShellTreeView1->indexAt(at);
    if (!index.isValid())
        return;
    QMenu menu(this);
    QAction *make = menu.addAction(QStringLiteral("New Folder"));
    QAction *rename = menu.addAction(QStringLiteral("Rename"));
    QAction *chosen = menu.exec(StShellTreeView1->viewport()->mapToGlobal(at));
    if (chosen == make) {
        QString name = QStringLiteral("New Folder");
        for (int n = 2; QFileInfo::exists(FModel->filePath(index) + QLatin1Char('/') + name); ++n)
            name = QStringLiteral("New Folder (%1)").arg(n);
        const QModelIndex made = FModel->mkdir(index, name);
        if (!made.isValid()) {
            MessageDlg(QStringLiteral("Cannot make a folder in %1").arg(FModel->filePath(index)), TMsgDlgType::Error,
                       mbOK);
            return;
        }
        StShellTreeView1->expand(index);
        StShellTreeView1->setCurrentIndex(made);
        StShellTreeView1->edit(made);
    } else if (chosen == rename) {
        StShellTreeView1->edit(index);
    }
}
