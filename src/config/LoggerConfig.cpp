#include "LoggerConfig.h"

#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/OutputFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

namespace {
QByteArray TrimBlanks(const QByteArray &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && quint8(s.at(b)) <= ' ')
        ++b;
    while (e > b && quint8(s.at(e - 1)) <= ' ')
        --e;
    return s.mid(b, e - b);
}

// A number within its range: a port of 1 to 8, a positive baud rate, a channel of 0 (none) to 4.
int Number(const QByteArray &value, int low, int high)
{
    const int v = StrToInt(BytesToText(value));
    if (v < low || v > high)
        throw EConvertError(QStringLiteral("%1 is out of range (%2 to %3)").arg(v).arg(low).arg(high));
    return v;
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}
} // namespace

QString WithTrailingDelimiter(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

void TLoggerConfig::ApplyLine(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return;
    const QByteArray key = TrimBlanks(line.left(colon)).toLower();
    // The whole rest of the line: a path cut at 100 characters would name another file.
    const QByteArray value = TrimBlanks(line.mid(colon + 1));
    if (key == "port")
        Port = Number(value, 1, 8);
    else if (key == "baud")
        Baud = Number(value, 1, 4000000);
    else if (key == "chan")
        Chan = Number(value, 0, 4); // 0: none chosen in the dialog
    else if (key == "logfile")
        LogFile = FileNameFromBytes(value); // names are bytes, opened as they are
    else if (key == "camera") {
        Camera = BytesToText(value);
        HasCamera = true;
    } else if (key == "cameraenabled")
        CameraEnabled = value == "Y";
    else if (key == "camerabuff") {
        CameraBuff = WithTrailingDelimiter(FileNameFromBytes(value));
        HasCameraBuff = true;
    } else if (key == "camerastore") {
        CameraStore = WithTrailingDelimiter(FileNameFromBytes(value));
        HasCameraStore = true;
    } else if (key == "http")
        Http = BytesToText(value);
    else if (key == "newfileeachday")
        NewFileEachDay = value == "Y";
}

void TLoggerConfig::ApplyText(const QByteArray &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // One line, then the blanks and line ends before the next.
    qsizetype lineNo = 1;
    auto skip = [&] {
        for (; i < n && (text.at(i) == ' ' || text.at(i) == '\t' || IsLineEnd(text.at(i))); ++i)
            lineNo += text.at(i) == '\n' || (text.at(i) == '\r' && (i + 1 == n || text.at(i + 1) != '\n'));
    };
    skip();
    while (i < n) {
        const qsizetype start = i;
        while (i < n && !IsLineEnd(text.at(i)))
            ++i;
        const QByteArray line = text.mid(start, i - start);
        try {
            ApplyLine(line);
        } catch (const EConvertError &e) {
            // Which setting, for a user mending the file by hand.
            const QByteArray key = TrimBlanks(line.left(line.indexOf(':')));
            throw EConvertError(QStringLiteral("line %1, %2: ").arg(lineNo).arg(BytesToText(key)) + e.Message());
        }
        skip();
    }
}

QByteArray TLoggerConfig::Text() const
{
    // Text read as bytes goes back as those bytes (escaped ones too); names by their bytes.
    const auto bytes = [](const QString &s) {
        QByteArray b = s.toLatin1();
        for (qsizetype i = 0; i < s.size(); ++i)
            if (s[i].unicode() >= 0xDC80 && s[i].unicode() <= 0xDCFF)
                b[i] = char(s[i].unicode() - 0xDC00);
        return b;
    };
    QByteArray out;
    const auto line = [&out](const char *key, const QByteArray &value) {
        out += key;
        out += " : ";
        out += value;
        out += "\r\n";
    };
    line("port", QByteArray::number(Port));
    line("baud", QByteArray::number(Baud));
    line("printer", "1");
    line("samplerate", "4");
    line("logfile", FileNameBytes(LogFile));
    line("chan", QByteArray::number(Chan));
    line("camera", bytes(Camera));
    line("cameraenabled", CameraEnabled ? "Y" : "N");
    line("camerabuff", FileNameBytes(CameraBuff));
    line("camerastore", FileNameBytes(CameraStore));
    if (NewFileEachDay)
        line("newfileeachday", "Y");
    if (!Http.isEmpty())
        line("http", bytes(Http));
    return out;
}

QString TLoggerConfig::LogFilePattern() const
{
    return NewFileEachDay && !LogFile.isEmpty() ? DailyLogName(LogFile) : LogFile;
}

bool HasTimeFields(const QString &pattern)
{
    for (qsizetype i = 0; i + 1 < pattern.size(); ++i)
        if (pattern.at(i) == QLatin1Char('%')) {
            const QChar c = pattern.at(i + 1);
            if (c == QLatin1Char('Y') || c == QLatin1Char('m') || c == QLatin1Char('d') || c == QLatin1Char('H'))
                return true;
            if (c == QLatin1Char('%'))
                ++i;
        }
    return false;
}

QString FormatLogName(const QString &pattern, const QDateTime &time)
{
    QString out;
    out.reserve(pattern.size() + 8);
    const QDate d = time.date();
    const QTime t = time.time();
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar f = pattern.at(i + 1);
        if (f == QLatin1Char('Y'))
            out += QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
        else if (f == QLatin1Char('m'))
            out += QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0'));
        else if (f == QLatin1Char('d'))
            out += QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
        else if (f == QLatin1Char('H'))
            out += QStringLiteral("%1").arg(t.hour(), 2, 10, QLatin1Char('0'));
        else if (f == QLatin1Char('%'))
            out += QLatin1Char('%');
        else {
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}

QString DailyLogName(const QString &fileName)
{
    if (HasTimeFields(fileName))
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? fileName : fileName.chopped(suffix.size() + 1);
    return base + QStringLiteral("-%Y-%m-%d") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

bool LoadLoggerConfig(const QString &fileName, TLoggerConfig &config)
{
    // Only a regular file: a FIFO in its place would hold the reader for ever.
    QByteArray text;
    QString failure;
    switch (ReadRegularFile(fileName, 1 << 20, text, failure)) {
    case TRegularRead::Missing:
        return false;
    case TRegularRead::Read:
        break;
    default:
        throw Exception(QStringLiteral("Cannot read file ") + failure);
    }
    try {
        config.ApplyText(text);
    } catch (const EConvertError &e) {
        throw EConvertError(FileNameText(fileName) + QStringLiteral(": ") + e.Message());
    }
    return true;
}

void SaveLoggerConfig(const QString &fileName, const TLoggerConfig &config)
{
    const QByteArray text = config.Text();
    WriteOutputFile(fileName, [&](QIODevice &out) {
        if (out.write(text) != text.size())
            throw Exception(QStringLiteral("write error: %1: %2").arg(fileName, out.errorString()));
    });
}
