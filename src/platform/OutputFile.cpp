#include "OutputFile.h"

#include "Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {
[[noreturn]] void Fail(const QString &target, const QString &reason)
{
    throw Exception(QStringLiteral("write error: %1: %2").arg(target, reason));
}

QString SystemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A QFileDevice's error text, or the system's reason when Qt has none of its own.
QString Reason(const QFileDevice &f)
{
    const QString s = f.errorString();
    return s.isEmpty() || s == QLatin1String("Unknown error") ? SystemReason(errno) : s;
}

void WriteStream(const QString &target, TOutputKind kind, const std::function<void(QIODevice &)> &write)
{
    QFile f;
    bool ok = kind == TOutputKind::Stdout ? f.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered)
                                          : (f.setFileName(target), f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    if (!ok)
        Fail(target, Reason(f));
    errno = 0;
    write(f);
    if (f.error() != QFileDevice::NoError)
        Fail(target, Reason(f));
    if (kind == TOutputKind::Stdout && std::fflush(stdout) != 0)
        Fail(target, SystemReason(errno));
}
} // namespace

TOutputKind OutputKind(const QString &target)
{
    if (target == QLatin1String("-"))
        return TOutputKind::Stdout;
    struct stat st;
    if (::stat(QFile::encodeName(target).constData(), &st) != 0)
        return TOutputKind::Regular; // a new file (or one we cannot reach: writing says why)
    if (S_ISREG(st.st_mode))
        return TOutputKind::Regular;
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))
        return TOutputKind::Stream;
    return TOutputKind::Refused;
}

void WriteOutputFile(const QString &target, const std::function<void(QIODevice &out)> &write)
{
    const TOutputKind kind = OutputKind(target);
    if (kind == TOutputKind::Refused)
        Fail(target, QStringLiteral("not a regular file, FIFO or character device"));
    if (kind != TOutputKind::Regular)
        return WriteStream(target, kind, write);

    QSaveFile f(target);
    if (!f.open(QIODevice::WriteOnly))
        Fail(target, Reason(f));
    errno = 0;
    write(f);
    // Qt 6.4's commit() renames the file even when its last flush failed (a full disk):
    // flush here and look.
    if (!f.flush() || f.error() != QFileDevice::NoError) {
        const QString why = Reason(f);
        f.cancelWriting();
        Fail(target, why);
    }
    errno = 0;
    if (!f.commit())
        Fail(target, Reason(f));
}

void WriteOutputVia(const QString &target, const std::function<void(const QString &scratchPath)> &produce)
{
    const TOutputKind kind = OutputKind(target);
    if (kind == TOutputKind::Refused)
        Fail(target, QStringLiteral("not a regular file, FIFO or character device"));
    // The scratch file lies beside a regular target, so a full disk shows up while producing.
    const QString dir = kind == TOutputKind::Regular ? QFileInfo(target).absolutePath() : QDir::tempPath();
    QTemporaryDir scratchDir(dir + QStringLiteral("/.varlune-XXXXXX"));
    if (!scratchDir.isValid())
        Fail(target, scratchDir.errorString());
    const QString scratch = scratchDir.filePath(QFileInfo(target).fileName().isEmpty()
                                                    ? QStringLiteral("out")
                                                    : QFileInfo(target).fileName());
    produce(scratch);
    QFile in(scratch);
    if (!in.open(QIODevice::ReadOnly))
        Fail(target, Reason(in));
    WriteOutputFile(target, [&](QIODevice &out) {
        char buf[1 << 16];
        for (;;) {
            const qint64 n = in.read(buf, sizeof buf);
            if (n < 0)
                Fail(scratch, Reason(in));
            if (n == 0)
                break;
            if (out.write(buf, n) != n)
                return; // the device's error is reported by WriteOutputFile
        }
    });
}
