#include "AboutForm.h"

#include "widgets/FormLayout.h"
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

// This program's own releases, newest first: a heading with the version and its date
// (dd/mm/yy, the release date of the version record), a line per change, an empty line.
const char ChangeLogText[] =
    "0.1.0 Released 24/12/26\n"
    "The viewer: up to four graphs of a log's traces, zoom, keys, recent logs, Go to Record.\n"
    "Printing one graph a page, Multi Print of 1x1 and 3x7 pages, to a printer or a PDF file.\n"
    "The time axis on a band of its own, a level scale, captions held in view.\n"
    "Whole traces on paper; the verdict tag on a line of its own.\n"
    "Trace exports as ASCII and for KVR, also from the Graph menu.\n"
    "The live logger with its configuration, raw view and camera picture log.\n"
    "Reviewing: verdicts beside the log, picture sets, the Counts and Events windows.\n"
    "varlune-cli: the same work from a terminal, with manual pages and a user guide.\n"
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
