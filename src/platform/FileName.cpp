#include "FileName.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr char16_t KeptBase = 0xDC00;

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0 when there is none.
int Utf8Length(const unsigned char *p, qsizetype n)
{
    const unsigned char c = p[0];
    int len;
    char32_t min;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    char32_t cp = c & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    return len;
}

bool IsKept(char16_t c)
{
    return c >= KeptBase + 0x80 && c <= KeptBase + 0xFF;
}

// A kept byte, not the second half of a character beyond U+FFFF whose low surrogate falls
// in the same range (U+238E3 is D84E DCE3).
bool KeptAt(const QString &name, qsizetype i)
{
    return IsKept(name[i].unicode()) && !(i > 0 && name[i - 1].isHighSurrogate());
}
} // namespace

QString FileNameFromBytes(const char *bytes, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    QString name;
    name.reserve(size);
    qsizetype from = 0, i = 0;
    auto flush = [&] {
        if (i > from)
            name += QString::fromUtf8(bytes + from, i - from);
    };
    while (i < size) {
        const int len = Utf8Length(p + i, size - i);
        if (len > 0) {
            i += len;
            continue;
        }
        flush();
        name += QChar(char16_t(KeptBase + p[i]));
        from = ++i;
    }
    flush();
    return name;
}

QByteArray FileNameBytes(const QString &name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype from = 0;
    auto flush = [&](qsizetype to) {
        if (to > from)
            out += QStringView(name).mid(from, to - from).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (KeptAt(name, i)) {
            flush(i);
            out += char(c - KeptBase);
            from = i + 1;
        }
    }
    flush(name.size());
    return out;
}

bool HasKeptBytes(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i)
        if (KeptAt(name, i))
            return true;
    return false;
}

QString FileNameText(const QString &name)
{
    if (!HasKeptBytes(name))
        return name;
    QString out;
    out.reserve(name.size() + 8);
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (KeptAt(name, i))
            out += QString::asprintf("\\x%02X", unsigned(name[i].unicode() - KeptBase));
        else
            out += name[i];
    }
    return out;
}

bool StatName(const QString &name, struct stat &st)
{
    return ::stat(FileNameBytes(name).constData(), &st) == 0;
}

bool LstatName(const QString &name, struct stat &st)
{
    return ::lstat(FileNameBytes(name).constData(), &st) == 0;
}

bool SameFile(const QString &a, const QString &b)
{
    struct stat sa, sb;
    return StatName(a, sa) && StatName(b, sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
bool OpenByName(QFile &f, const QString &name, int flags, QIODevice::OpenMode mode)
{
    if (name.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    int fd;
    do
        fd = ::open(FileNameBytes(name).constData(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    if (!f.open(fd, mode | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = EIO;
        return false;
    }
    return true;
}
} // namespace

bool OpenForReading(QFile &f, const QString &name)
{
    return OpenByName(f, name, O_RDONLY, QIODevice::ReadOnly);
}

bool OpenLogForReading(QFile &f, const QString &name, bool streams)
{
    if (!OpenByName(f, name, O_RDONLY | O_NONBLOCK, QIODevice::ReadOnly))
        return false;
    struct stat st;
    if (::fstat(f.handle(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode) || (streams && !S_ISFIFO(st.st_mode))) {
        const int flags = ::fcntl(f.handle(), F_GETFL);
        return flags >= 0 && ::fcntl(f.handle(), F_SETFL, flags & ~O_NONBLOCK) == 0;
    }
    if (!streams) {
        f.close();
        errno = ENODEV;
        return false;
    }
    // Opened again, blocking, while the first descriptor is still held: a writer that came
    // meanwhile must never find the FIFO without a reader (it would end with EPIPE, and the
    // second open would then wait for a writer that is gone).
    const int held = ::dup(f.handle());
    f.close();
    const bool opened = OpenForReading(f, name);
    const int saved = errno;
    if (held >= 0)
        ::close(held);
    errno = saved;
    return opened;
}

bool OpenForAppending(QFile &f, const QString &name)
{
    return OpenByName(f, name, O_WRONLY | O_APPEND | O_CREAT, QIODevice::WriteOnly | QIODevice::Append);
}
