#include "Exception.h"

Exception::Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}

int StrToInt(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool ok = false;
    const int v = text.mid(i).toInt(&ok, 10);
    if (!ok || i == text.size() || text[text.size() - 1] == QLatin1Char(' '))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

namespace {
bool gFileBytesEscaped = false;
constexpr char16_t EscapeBase = 0xDC00;
} // namespace

void SetFileBytesEscaped(bool escaped)
{
    gFileBytesEscaped = escaped;
}

bool FileBytesEscaped()
{
    return gFileBytesEscaped;
}

QString BytesToText(const char *data, qsizetype len)
{
    if (!gFileBytesEscaped)
        return QString::fromLatin1(data, len);
    QString s(len, Qt::Uninitialized);
    QChar *out = s.data();
    for (qsizetype i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out[i] = QChar(b < 0x80 ? char16_t(b) : char16_t(EscapeBase + b));
    }
    return s;
}

QByteArray TextToOutputBytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype from = 0;
    auto flush = [&](qsizetype to) {
        if (to > from)
            out += QStringView(text).mid(from, to - from).toLocal8Bit();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
            flush(i);
            out += char(c - EscapeBase);
            from = i + 1;
        }
    }
    flush(text.size());
    return out;
}
