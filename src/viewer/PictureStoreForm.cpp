#include "PictureStoreForm.h"

#include "pictures/PictureStore.h"
#include "platform/Guard.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Positions at 96 dpi: left, top, width, height.
struct TPlace {
    const char *Name;
    int Left, Top, Width, Height;
};
constexpr TPlace Places[] = {
    {"labStore", 8, 12, 120, 16},     {"edtStore", 8, 30, 356, 22},   {"spdbtnStore", 368, 30, 24, 22},
    {"labOffset", 8, 64, 150, 16},    {"edtOffset", 166, 62, 90, 22}, {"labWithin", 8, 92, 150, 16},
    {"edtWithin", 166, 90, 90, 22},   {"labSets", 8, 122, 384, 16},   {"bbtnOK", 236, 150, 75, 25},
    {"bbtnCancel", 317, 150, 75, 25},
};
constexpr int ClientWidth = 400, ClientHeight = 184;
constexpr double MaxOffset = 7 * 86400; // a week either way
constexpr double MaxWindow = 3600;

void Place(QWidget *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    for (const TPlace &p : Places)
        if (qstrcmp(p.Name, name) == 0)
            w->setGeometry(p.Left, p.Top, p.Width, p.Height);
}

QLabel *Label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    Place(l, name);
    return l;
}
} // namespace

TfrmPictureStore::TfrmPictureStore(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPictureStore"));
    setWindowTitle(QStringLiteral("Pictures"));
    setFixedSize(ClientWidth, ClientHeight);

    Label(this, "labStore", QStringLiteral("Picture store folder"));
    FStore = new QLineEdit(this);
    Place(FStore, "edtStore");
    FStore->setToolTip(QStringLiteral("The folder in which the logger stores a folder of pictures per event; "
                                      "empty hides the pictures"));
    FBrowse = new QPushButton(QStringLiteral("..."), this);
    Place(FBrowse, "spdbtnStore");
    Label(this, "labOffset", QStringLiteral("Clock offset (seconds)"));
    FOffset = new QDoubleSpinBox(this);
    Place(FOffset, "edtOffset");
    FOffset->setRange(-MaxOffset, MaxOffset);
    FOffset->setDecimals(1);
    FOffset->setToolTip(QStringLiteral("Added to a record's time (the counter's clock) to give the computer's time "
                                       "at which its pictures were stored"));
    Label(this, "labWithin", QStringLiteral("Pictures within (seconds)"));
    FWithin = new QDoubleSpinBox(this);
    Place(FWithin, "edtWithin");
    FWithin->setRange(0, MaxWindow);
    FWithin->setDecimals(1);
    FSets = Label(this, "labSets", QString());
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    Place(ok, "bbtnOK");
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Place(cancel, "bbtnCancel");

    connect(ok, &QPushButton::clicked, this, Guarded([this](bool) { accept(); }));
    connect(cancel, &QPushButton::clicked, this, Guarded([this](bool) { reject(); }));
    connect(FBrowse, &QPushButton::clicked, this, Guarded([this](bool) { BrowseClick(); }));
    connect(FStore, &QLineEdit::textChanged, this, Guarded([this](const QString &) { UpdateSetCount(); }));
}

bool TfrmPictureStore::Execute(TPictureSettings &settings)
{
    LoadSettings(settings);
    if (exec() != QDialog::Accepted)
        return false;
    settings = StoredSettings();
    return true;
}

void TfrmPictureStore::LoadSettings(const TPictureSettings &settings)
{
    FStore->setText(settings.Store);
    FOffset->setValue(settings.OffsetSeconds);
    FWithin->setValue(settings.WithinSeconds);
    UpdateSetCount();
}

TPictureSettings TfrmPictureStore::StoredSettings() const
{
    TPictureSettings s;
    s.Store = FStore->text().trimmed();
    // Kept beside the log: a folder typed relative to where the viewer runs must still
    // be found from anywhere else.
    if (!s.Store.isEmpty())
        s.Store = QDir::cleanPath(QFileInfo(s.Store).absoluteFilePath());
    s.OffsetSeconds = FOffset->value();
    s.WithinSeconds = FWithin->value();
    return s;
}

void TfrmPictureStore::UpdateSetCount()
{
    const QString folder = FStore->text().trimmed();
    if (folder.isEmpty())
        FSets->setText(QStringLiteral("No folder: the graph shows no pictures"));
    else if (!QFileInfo(folder).isDir())
        FSets->setText(QStringLiteral("This folder does not exist"));
    else
        FSets->setText(QStringLiteral("%1 picture sets in this folder").arg(TPictureStore(folder).Sets().size()));
}

void TfrmPictureStore::BrowseClick()
{
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Picture store folder"), FStore->text());
    if (!chosen.isEmpty())
        FStore->setText(chosen);
}
