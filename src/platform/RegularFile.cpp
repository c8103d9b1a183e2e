#include "RegularFile.h"

#include "Exception.h"
#include "OutputFile.h"

#include <QIODevice>

#include "FileName.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString SystemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString CannotRead(const QString &path, int err)
{
    return QStringLiteral("%1: cannot be read: %2").arg(FileNameText(path), SystemReason(err));
}
} // namespace

QString NotRegularMessage(const QString &path)
{
    return QStringLiteral("%1 is not a regular file").arg(FileNameText(path));
}

namespace {
// A symbolic link whose file does not exist: taken for a missing file, a later write would
// go wherever it points (or fail for a folder that is not there). The message says so.
bool DanglingLink(const QByteArray &name, const QString &path, QString &failure)
{
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char to[4096];
    const ssize_t n = ::readlink(name.constData(), to, sizeof to - 1);
    failure = QStringLiteral("%1 is a symbolic link to %2, which does not exist")
                  .arg(FileNameText(path), FileNameText(FileNameFromBytes(to, n > 0 ? n : 0)));
    return true;
}
} // namespace

bool RegularOrMissing(const QString &path, QString &failure)
{
    struct stat st {};
    const QByteArray name = FileNameBytes(path);
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT && DanglingLink(name, path, failure))
            return false;
        if (errno == ENOENT)
            return true;
        failure = CannotRead(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = NotRegularMessage(path);
        return false;
    }
    return true;
}

TRegularRead ReadRegularFile(const QString &path, qint64 limit, QByteArray &bytes, QString &failure)
{
    bytes.clear();
    const QByteArray name = FileNameBytes(path);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT && DanglingLink(name, path, failure))
            return TRegularRead::NotRegular;
        if (errno == ENOENT)
            return TRegularRead::Missing;
        failure = CannotRead(path, errno);
        return TRegularRead::Failed;
    }
    struct stat st {};
    TRegularRead result = TRegularRead::Read;
    if (::fstat(fd, &st) != 0) {
        failure = CannotRead(path, errno);
        result = TRegularRead::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        failure = NotRegularMessage(path);
        result = TRegularRead::NotRegular;
    } else if (st.st_size > limit) {
        failure =
            QStringLiteral("%1 is %2 bytes, more than %3").arg(FileNameText(path)).arg(qint64(st.st_size)).arg(limit);
        result = TRegularRead::TooBig;
    } else {
        // The size may change while we read: never more than the limit, and whatever is
        // there up to the end.
        bytes.resize(qsizetype(st.st_size));
        qint64 done = 0;
        for (;;) {
            if (done == bytes.size()) {
                if (done >= limit + 1)
                    break;
                bytes.resize(qsizetype(std::min<qint64>(limit + 1, done + 65536)));
            }
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure = CannotRead(path, errno);
                result = TRegularRead::Failed;
                break;
            }
            if (n == 0)
                break;
            done += n;
        }
        if (result == TRegularRead::Read && done > limit) {
            failure = QStringLiteral("%1 is more than %2 bytes").arg(FileNameText(path)).arg(limit);
            result = TRegularRead::TooBig;
        }
        bytes.resize(qsizetype(result == TRegularRead::Read ? done : 0));
    }
    ::close(fd);
    return result;
}

void RewriteOwnLines(const QString &path, const std::function<bool(const QByteArray &key)> &own,
                     const QByteArray &ownLines)
{
    QByteArray old;
    QString failure;
    const TRegularRead read = ReadRegularFile(path, SettingsFileMaxBytes, old, failure);
    if (read != TRegularRead::Read && read != TRegularRead::Missing)
        throw Exception(failure);
    QByteArray text;
    for (QByteArray line : old.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && own(line.left(eq).trimmed()))
            continue;
        text += line + '\n';
    }
    text += ownLines;
    WriteOutputFile(path, [&](QIODevice &out) {
        if (out.write(text) != text.size())
            throw Exception(QStringLiteral("Could not write %1: %2").arg(path, out.errorString()));
    });
}
