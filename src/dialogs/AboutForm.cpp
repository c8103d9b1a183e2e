#include "AboutForm.h"

#include "FormLayout.h"
#include "platform/Application.h"
#include "platform/Guard.h"
#include "resources/ProgramIcon.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {
constexpr int ClientWidth = 347, ClientHeight = 234;

// Inside Panel1, apart from Panel1 and OKButton themselves.
constexpr TControlPlace AboutPlaces[] = {
    {"Panel1", 7, 7, 330, 194},   {"ProgramIcon", 291, 7, 32, 32}, {"labProduct", 7, 7, 0, 0},
    {"labVersion", 7, 24, 0, 0},  {"labBuild", 7, 40, 0, 0},       {"labReleased", 7, 57, 0, 0},
    {"labComments", 7, 72, 0, 0}, {"memLog", 7, 85, 314, 100},     {"OKButton", 140, 203, 62, 22},
};

const char *const VersionKeys[] = {"CompanyName",    "FileDescription", "FileVersion",      "InternalName",
                                   "LegalCopyright", "LegalTradeMarks", "OriginalFileName", "ProductName",
                                   "ProductVersion", "Comments",        "ReleaseDate"};

// Newest first: a heading with the version and its date, a line per change, an empty line.
const char ChangeLogText[] = "1.8.3 Release 14/11/03\n"
                             "Toolbar buttons that did nothing when pressed now work.\n"
                             "\n"
                             "1.8.2 Release 02/10/03\n"
                             "The logger's debug view has scroll bars.\n"
                             "Clearer wording when a log is appended to an existing file.\n"
                             "Large screen fonts no longer upset the window layouts.\n"
                             "New logs are called grph.lg2 unless another name is chosen.\n"
                             "\n"
                             "1.8.1 Released 21/08/03\n"
                             "The transmission lights are switched on when logging starts.\n"
                             "\n"
                             "1.8.0 Released 30/06/03\n"
                             "Transmission lights for the serial port.\n"
                             "A debug view of the data stream arriving from the counter.\n"
                             "\n"
                             "1.7.1 Released 12/05/03\n"
                             "Events logged from the serial port are saved correctly.\n"
                             "\n"
                             "1.7.0 Released 03/03/03\n"
                             "Graphs can be saved in the format the KVR program reads.\n"
                             "\n"
                             "1.6.0 Released 18/12/02\n"
                             "Copying bitmaps and writing log files fixed.\n"
                             "Multi print can put 3x7 graphs on a portrait page.\n"
                             "Starts without a default printer installed.\n"
                             "\n"
                             "1.0.0 Released 09/09/02\n"
                             "First release.\n"
                             "\n";

QLabel *MakeLabel(QWidget *parent, const char *name, const char *text)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setText(QString::fromLatin1(text));
    return l;
}

void SetLabel(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}
} // namespace

TfrmAbout::TfrmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("About"));
    setFont(MakeFont(QStringLiteral("MS Sans Serif"), -11));
    setFixedSize(ClientWidth, ClientHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // A raised inner and a lowered outer bevel.
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    auto *inner = new QFrame(Panel1);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    inner->setGeometry(1, 1, 328, 192);
    inner->lower();

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setScaledContents(true);
    labProduct = MakeLabel(Panel1, "labProduct", "Product Name");
    labVersion = MakeLabel(Panel1, "labVersion", "Version");
    labBuild = MakeLabel(Panel1, "labBuild", "Build");
    labReleased = MakeLabel(Panel1, "labReleased", "Released");
    labComments = MakeLabel(Panel1, "labComments", "Comments");

    memLog = new QPlainTextEdit(Panel1);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLog->setPlainText(ChangeLog());

    OKButton = new QPushButton(this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setText(QStringLiteral("&OK"));
    OKButton->setDefault(true);

    PlaceControls(this, AboutPlaces);
    OKButton->setFocus();
    setTabOrder(OKButton, memLog);

    connect(OKButton, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
}

TfrmAbout::~TfrmAbout() = default;

int TfrmAbout::ShowModal(QWidget *owner)
{
    QPointer<TfrmAbout> box = new TfrmAbout(owner);
    box->FormActivate();
    const int result = box->exec();
    return result;
}

QString TfrmAbout::ChangeLog()
{
    return QString::fromLatin1(ChangeLogText);
}

bool TfrmAbout::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

void TfrmAbout::done(int result)
{
    QDialog::done(result);
    // Queued, so whoever ran the box modally may still read it or destroy it itself; a
    // queued deletion of an object already destroyed is dropped.
    deleteLater();
}

QString TfrmAbout::VersionString(const QString &key) const
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : FVersionStrings)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return QString();
}

void TfrmAbout::FormActivate()
{
    ProgramIcon->setPixmap(QPixmap::fromImage(ProgramIconImage(32)));
    FVersionStrings.clear();
    const std::optional<TVersionInfo> info = ReadVersionInfo();
    if (info && info->Size() > 0) {
        TFixedFileInfo fixed;
        if (info->QueryFixed(fixed)) {
            FFixedInfo = fixed;
            FFixedInfo.FileDate = 0;
        }
        const QString block = QString::fromLatin1(VersionStringBlock);
        for (const char *key : VersionKeys) {
            QString value;
            if (info->QueryString(block + QString::fromLatin1(key), value))
                FVersionStrings.append(QString::fromLatin1(key) + QLatin1Char('=') + value);
        }
        FVersionStrings.sort();
    }
    const auto &v = FFixedInfo.ProductVersion;
    SetLabel(labProduct, VersionString(QStringLiteral("FileDescription")));
    SetLabel(labVersion, QStringLiteral("Version %1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]));
    SetLabel(labBuild, QStringLiteral("Build %1").arg(v[3]));
    SetLabel(labReleased, QStringLiteral("Released ") + VersionString(QStringLiteral("ReleaseDate")));
    SetLabel(labComments, VersionString(QStringLiteral("Comments")));
}
