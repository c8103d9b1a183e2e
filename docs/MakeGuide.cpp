// varlune-mkguide IN.md OUT.html: the user guide as a web page, so the Help menu can hand
// it to any browser. Pictures stay relative links (images/...), installed beside it.
#include "platform/Exception.h"
#include "platform/OutputFile.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char **argv)
{
    // A build step: no display is needed to lay out text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: varlune-mkguide IN.md OUT.html\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "varlune-mkguide: %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QTextDocument doc;
    doc.setMarkdown(QString::fromUtf8(in.readAll()), QTextDocument::MarkdownDialectGitHub);
    doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Brenmoor Varlune user guide"));
    const QByteArray html = doc.toHtml().toUtf8();
    try {
        WriteOutputFile(QString::fromLocal8Bit(argv[2]), [&](QIODevice &out) {
            if (out.write(html) != html.size())
                throw Exception(out.errorString());
        });
    } catch (const Exception &e) {
        std::fprintf(stderr, "varlune-mkguide: %s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
