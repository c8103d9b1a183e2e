#include "OpenCatalogDialog.h"
#include "platform/ProgramSettings.h"

#include "platform/FileDialogs.h"
#include "platform/Guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {
const QString RecentCatalogsKey = QStringLiteral("RecentCatalogs");
} // namespace

TfOpenCatalog::TfOpenCatalog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fOpenCatalog"));
    setWindowTitle(QStringLiteral("Open Catalog"));
    FCatalog = new QComboBox(this);
    FCatalog->setObjectName(QStringLiteral("cmbbxCatalog"));
    FCatalog->setEditable(true);
    FCatalog->setInsertPolicy(QComboBox::NoInsert);
    FCatalog->setMinimumContentsLength(48);
    FCatalog->addItems(RecentCatalogs());
    FBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    FBrowse->setObjectName(QStringLiteral("btnBrowse"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("edtPassword"));
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setPlaceholderText(QStringLiteral("PostgreSQL only; not kept"));

    auto *catalogRow = new QHBoxLayout;
    catalogRow->addWidget(FCatalog, 1);
    catalogRow->addWidget(FBrowse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Catalog (a SQLite file or a postgresql:// URI):"), catalogRow);
    form->addRow(QStringLiteral("&Password:"), FPassword);
    qobject_cast<QLabel *>(form->labelForField(catalogRow))->setBuddy(FCatalog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FBrowse, &QPushButton::clicked, this, Guarded([this](bool) { Browse(); }));
}

QString TfOpenCatalog::Catalog() const
{
    return FCatalog->currentText().trimmed();
}

QString TfOpenCatalog::Password() const
{
    return FPassword->text();
}

void TfOpenCatalog::Browse()
{
    TOpenDialog dialog;
    dialog.Title = QStringLiteral("Open Catalog");
    dialog.Filter = QStringLiteral("Catalogs (*.db *.sqlite *.sqlite3)|*.db;*.sqlite;*.sqlite3|All files (*.*)|*.*");
    dialog.MustExist = true;
    const QString now = Catalog();
    if (!now.isEmpty() && !now.startsWith(QLatin1String("postgres")))
        dialog.FileName = now;
    if (dialog.Execute(this))
        FCatalog->setCurrentText(dialog.FileName);
}

QStringList TfOpenCatalog::RecentCatalogs()
{
    QStringList list = ProgramSettings().value(RecentCatalogsKey).toStringList();
    list.removeAll(QString());
    return list.mid(0, MaxRecent);
}

void TfOpenCatalog::AddRecentCatalog(const QString &display)
{
    QStringList list = RecentCatalogs();
    list.removeAll(display);
    list.prepend(display);
    ProgramSettings().setValue(RecentCatalogsKey, list.mid(0, MaxRecent));
}
