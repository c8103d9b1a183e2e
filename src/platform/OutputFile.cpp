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
#include <unistd.h>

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

// What a writer sees: every write goes to the file whole or fails with the system's
// reason. A plain QFileDevice may report a short write (a disk that fills up half way)
// as done, so the rest is written again until it goes or the system says why not.
class TCheckedDevice : public QIODevice {
    Q_OBJECT
public:
    explicit TCheckedDevice(QFileDevice &file) : FFile(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    const QString &Failure() const { return FFailure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (!FFailure.isEmpty())
            return -1;
        qint64 done = 0;
        while (done < size) {
            errno = 0;
            const qint64 n = FFile.write(data + done, size - done);
            if (n <= 0) {
                FFailure = Reason(FFile);
                setErrorString(FFailure);
                return -1;
            }
            done += n;
        }
        return size;
    }

private:
    QFileDevice &FFile;
    QString FFailure;
};

// Runs the writer on the file through a TCheckedDevice; throws the first failure.
void WriteChecked(const QString &target, QFileDevice &file, const std::function<void(QIODevice &)> &write)
{
    TCheckedDevice checked(file);
    write(checked);
    if (!checked.Failure().isEmpty())
        Fail(target, checked.Failure());
    if (file.error() != QFileDevice::NoError)
        Fail(target, Reason(file));
}

void WriteStream(const QString &target, TOutputKind kind, const std::function<void(QIODevice &)> &write)
{
    QFile f;
    // Standard output by its descriptor, after what stdio holds: its own failures are
    // reported here, once, and leave stdio's state alone.
    if (kind == TOutputKind::Stdout && std::fflush(stdout) != 0)
        Fail(target, SystemReason(errno));
    const bool ok = kind == TOutputKind::Stdout
                        ? f.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)
                        : (f.setFileName(target), f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    if (!ok)
        Fail(target, Reason(f));
    WriteChecked(target, f, write);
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
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Fail(target, Reason(f));
    try {
        WriteChecked(target, f, write);
    } catch (...) {
        f.cancelWriting();
        throw;
    }
    errno = 0;
    if (!f.commit())
        Fail(target, Reason(f));
}

TOutputScratch::TOutputScratch(const QString &target) : FTarget(target)
{
    const TOutputKind kind = OutputKind(target);
    if (kind == TOutputKind::Refused)
        Fail(target, QStringLiteral("not a regular file, FIFO or character device"));
    // The scratch file lies beside a regular target, so a full disk shows up while producing.
    const QString dir = kind == TOutputKind::Regular ? QFileInfo(target).absolutePath() : QDir::tempPath();
    FDir = std::make_unique<QTemporaryDir>(dir + QStringLiteral("/.varlune-XXXXXX"));
    if (!FDir->isValid())
        Fail(target, FDir->errorString());
    const QString name = QFileInfo(target).fileName();
    FPath = FDir->filePath(name.isEmpty() || name == QLatin1String("-") ? QStringLiteral("out") : name);
}

TOutputScratch::~TOutputScratch() = default;

void TOutputScratch::Commit()
{
    QFile in(FPath);
    if (!in.open(QIODevice::ReadOnly))
        Fail(FTarget, Reason(in));
    WriteOutputFile(FTarget, [&](QIODevice &out) {
        char buf[1 << 16];
        for (;;) {
            const qint64 n = in.read(buf, sizeof buf);
            if (n < 0)
                Fail(FPath, Reason(in));
            if (n == 0)
                break;
            if (out.write(buf, n) != n)
                return; // the device's error is reported by WriteOutputFile
        }
    });
}

void WriteOutputVia(const QString &target, const std::function<void(const QString &scratchPath)> &produce)
{
    TOutputScratch scratch(target);
    produce(scratch.Path());
    scratch.Commit();
}

QString WriteFailureReason(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return Reason(f);
    const qint64 size = f.size();
    static const char zeros[1 << 16] = {};
    errno = 0;
    const bool wrote = f.write(zeros, sizeof zeros) == qint64(sizeof zeros) && f.flush();
    const QString why = wrote ? QStringLiteral("the writer gave up without a reason") : Reason(f);
    f.resize(size);
    return why;
}

#include "OutputFile.moc"
