#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>

// What pdfinfo (poppler-utils) tells of a PDF file; Pages 0 when it could not be read.
struct PdfInfo {
    int Pages = 0;
    double Width = 0, Height = 0; // points, of the first page
    QString Title;
};

inline bool HavePdfInfo()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

inline PdfInfo ReadPdfInfo(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    auto field = [&out](const char *pattern) {
        return QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption).match(out);
    };
    PdfInfo info;
    info.Pages = field("^Pages:\\s+(\\d+)").captured(1).toInt();
    const auto size = field("^Page size:\\s+([\\d.]+) x ([\\d.]+)");
    info.Width = size.captured(1).toDouble();
    info.Height = size.captured(2).toDouble();
    info.Title = field("^Title:\\s+(.*)$").captured(1).trimmed();
    return info;
}
