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

// Bytes read from a file become characters one to one (no character set conversion).
inline QString BytesToText(const char *data, qsizetype len)
{
    return QString::fromLatin1(data, len);
}
inline QString BytesToText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}
