#include "Application.h"

#include "Exception.h"
#include "FormatSettings.h"
#include "MessageBoxes.h"
#include "Messages.h"
#include "PrintDialog.h"

#include <QTextDocument>

#include <exception>

namespace {
QString &Title()
{
    static QString title = QStringLiteral("Brenmoor Varlune");
    return title;
}
} // namespace

QString ApplicationTitle()
{
    return Title();
}

void SetApplicationTitle(const QString &title)
{
    Title() = title;
}

void InstallFontSubstitutions()
{
    // "MS Sans Serif" and "System" have no metric twin here; Liberation Sans is the closest in width.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("System"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
}

QFont MakeFont(const QString &family, int height, bool bold)
{
    QFont f(family);
    f.setPixelSize(qMax(1, height < 0 ? -height : height));
    f.setBold(bold);
    return f;
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    SetApplicationTitle(QStringLiteral("Brenmoor Varlune"));
    InstallMessageBoxResponder();
    UsePrintFileDialog();
    LoadDisplayFormatFromLocale();
    InstallFontSubstitutions();
    // The font of the window layouts, also for the boxes and dialogs that name none.
    setFont(MakeFont(QStringLiteral("MS Sans Serif"), -11));
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception &e) {
        ShowErrorReport(e.Message());
    } catch (const std::exception &e) {
        ShowErrorReport(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorReport(QStringLiteral("Unknown error"));
    }
    return false;
}

QString PlainToolTip(const QString &text)
{
    // Qt formats a tool tip only when it looks like markup; only then does it need escaping.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

namespace {
bool gProgramEnd = false;
}

void RequestProgramEnd()
{
    gProgramEnd = true;
    QCoreApplication::exit(0);
}

bool ProgramEndRequested()
{
    return gProgramEnd;
}
