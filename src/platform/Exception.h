#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every error this program raises: it carries the text shown to the user.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString &Message() const { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// Text that is not a valid number where one was required.
class EConvertError : public Exception {
    using Exception::Exception;
};

// Decimal text to int: optional blanks before an
// optional sign and digits; anything else fails with "'<text>' is not a valid integer value".
int StrToInt(const QString &text);

// Bytes read from a file become characters one to one (no character set conversion):
// U+0000 to U+00FF, for the screen. The command line sets SetFileBytesEscaped, and then
// bytes from 0x80 up become U+DC80 to U+DCFF instead, which TextToOutputBytes writes
// back as those very bytes while the rest of a message (a file name as typed, say) is
// written in the locale's encoding.
QString BytesToText(const char *data, qsizetype len);
inline QString BytesToText(const QByteArray &bytes)
{
    return BytesToText(bytes.constData(), bytes.size());
}
void SetFileBytesEscaped(bool escaped);
bool FileBytesEscaped();

// Text for standard output, standard error or a text file: escaped file bytes as
// themselves, everything else in the locale's encoding.
QByteArray TextToOutputBytes(const QString &text);
