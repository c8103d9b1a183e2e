#include "OutputFile.h"

#include "Exception.h"
#include "FileName.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
[[noreturn]] void Fail(const QString &target, const QString &reason)
{
    throw Exception(QStringLiteral("write error: %1: %2").arg(FileNameText(target), reason));
}

QString SystemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A QFileDevice's error text, or the system's reason when Qt has none of its own.
QString Reason(const QFileDevice &f)
{
    const QString s = f.errorString();
    return s.isEmpty() || s == QLatin1String("Unknown error") ? SystemReason(errno ? errno : EIO) : s;
}

// The scratch files now being written, for the handler of the signals that end the
// program: it removes them, so an interrupted output leaves the target as it was and
// nothing half written beside it. Fixed slots of plain bytes: the handler may only
// read memory and make async-signal-safe calls.
constexpr int SlotCount = 32;
struct TScratchSlot {
    std::atomic<bool> Taken{false};
    std::atomic<bool> Live{false};
    char File[PATH_MAX];
    char Dir[PATH_MAX]; // empty when the scratch is a file beside the target
};
TScratchSlot gSlots[SlotCount];

constexpr int EndSignals[] = {SIGHUP, SIGINT, SIGTERM};
struct sigaction gPrevious[3];

void RemoveScratches()
{
    // A scratch folder may hold another's (a printer's scratch inside a producer's):
    // files first, then the folders, innermost first.
    for (TScratchSlot &s : gSlots)
        if (s.Live.load(std::memory_order_acquire))
            ::unlink(s.File);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = SlotCount - 1; i >= 0; --i)
            if (gSlots[i].Live.load(std::memory_order_acquire) && gSlots[i].Dir[0])
                ::rmdir(gSlots[i].Dir);
}

void OnEndSignal(int sig, siginfo_t *info, void *context)
{
    int k = 0;
    while (k < 2 && EndSignals[k] != sig)
        ++k;
    const struct sigaction &prev = gPrevious[k];
    // A program that handles the signal itself ends its outputs in its own way.
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction)
            prev.sa_sigaction(sig, info, context);
        return;
    }
    if (prev.sa_handler == SIG_IGN)
        return;
    if (prev.sa_handler != SIG_DFL) {
        prev.sa_handler(sig);
        return;
    }
    RemoveScratches();
    _exit(128 + sig);
}

void InstallEndSignalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int k = 0; k < 3; ++k) {
            struct sigaction now {};
            if (::sigaction(EndSignals[k], nullptr, &now) != 0)
                continue;
            gPrevious[k] = now;
            // An ignored signal (nohup's SIGHUP) stays ignored.
            if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
                continue;
            struct sigaction sa {};
            sa.sa_sigaction = OnEndSignal;
            sa.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&sa.sa_mask);
            ::sigaction(EndSignals[k], &sa, nullptr);
        }
    });
}

// Keeps a scratch path in a slot while it lives.
class TScratchRegistration {
public:
    TScratchRegistration() = default;
    TScratchRegistration(const QByteArray &file, const QByteArray &dir) { Register(file, dir); }
    ~TScratchRegistration() { Release(); }
    TScratchRegistration(const TScratchRegistration &) = delete;
    TScratchRegistration &operator=(const TScratchRegistration &) = delete;
    void Register(const QByteArray &file, const QByteArray &dir)
    {
        Release();
        InstallEndSignalHandlers();
        if (file.size() >= PATH_MAX || dir.size() >= PATH_MAX)
            return;
        for (int i = 0; i < SlotCount; ++i) {
            bool expected = false;
            if (!gSlots[i].Taken.compare_exchange_strong(expected, true))
                continue;
            std::memcpy(gSlots[i].File, file.constData(), size_t(file.size()) + 1);
            std::memcpy(gSlots[i].Dir, dir.constData(), size_t(dir.size()) + 1);
            gSlots[i].Live.store(true, std::memory_order_release);
            FSlot = i;
            return;
        }
    }
    void Release()
    {
        if (FSlot < 0)
            return;
        gSlots[FSlot].Live.store(false, std::memory_order_release);
        gSlots[FSlot].Taken.store(false, std::memory_order_release);
        FSlot = -1;
    }

private:
    int FSlot = -1;
};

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

int OpenBytes(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void WriteStream(const QString &target, TOutputKind kind, const std::function<void(QIODevice &)> &write)
{
    QFile f;
    // Standard output by its descriptor, after what stdio holds: its own failures are
    // reported here, once, and leave stdio's state alone.
    if (kind == TOutputKind::Stdout) {
        if (std::fflush(stdout) != 0)
            Fail(target, SystemReason(errno));
        if (!f.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
            Fail(target, Reason(f));
    } else {
        const int fd = OpenBytes(FileNameBytes(target), O_WRONLY);
        if (fd < 0)
            Fail(target, SystemReason(errno));
        if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            Fail(target, Reason(f));
        }
    }
    WriteChecked(target, f, write);
}

QByteArray DirOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray BaseOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The file a regular target's name leads to: a symbolic link is followed, so the link
// stays and its file is replaced, as writing through the link would do.
QByteArray FinalPath(const QByteArray &name)
{
    QByteArray path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), link, sizeof link - 1);
        if (n <= 0)
            return path;
        const QByteArray to(link, n);
        path = to.startsWith('/') ? to : DirOf(path) + '/' + to;
    }
    return path;
}

QByteArray RandomSuffix()
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray s(6, Qt::Uninitialized);
    for (char &c : s)
        c = chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))];
    return s;
}

// A hidden name beside the target, within the length a name may have.
QByteArray ScratchName(const QByteArray &final)
{
    QByteArray base = BaseOf(final);
    if (base.size() > 200)
        base.truncate(200);
    return DirOf(final) + "/." + base + ".varlune-" + RandomSuffix();
}

// A replaced file is a new file: it takes the owner and group of the one it replaces
// where the program may set them (as root, or a group the user is in), and always its
// mode. Done on the scratch before the rename, so the target never shows other ones.
void TakeOwnerAndMode(int fd, const struct stat &old)
{
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid)
            (void)::fchown(fd, uid_t(-1), old.st_gid);
    }
    (void)::fchmod(fd, old.st_mode & 07777);
}

// Renames the scratch over the final path after taking the old file's owner and mode and
// flushing it to the disk; throws with the system's reason.
void PutInPlace(const QString &target, int fd, const QByteArray &scratch, const QByteArray &final)
{
    struct stat old;
    if (::stat(final.constData(), &old) == 0 && S_ISREG(old.st_mode))
        TakeOwnerAndMode(fd, old);
    if (::fsync(fd) != 0)
        Fail(target, SystemReason(errno));
    if (::rename(scratch.constData(), final.constData()) != 0)
        Fail(target, SystemReason(errno));
}

void RemoveTree(const QByteArray &dir)
{
    if (DIR *d = ::opendir(dir.constData())) {
        while (const dirent *e = ::readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
                continue;
            const QByteArray path = dir + '/' + e->d_name;
            if (::unlink(path.constData()) != 0)
                RemoveTree(path);
        }
        ::closedir(d);
    }
    ::rmdir(dir.constData());
}
} // namespace

TOutputKind OutputKind(const QString &target)
{
    if (target == QLatin1String("-"))
        return TOutputKind::Stdout;
    struct stat st;
    if (!StatName(target, st))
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

    const QByteArray final = FinalPath(FileNameBytes(target));
    QByteArray scratch;
    int fd = -1;
    // Known to the signal handler before it exists, so no moment leaves it behind.
    TScratchRegistration registration;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        scratch = ScratchName(final);
        registration.Register(scratch, QByteArray());
        // Created as any new file is (0666 less the umask); a replaced file's mode follows.
        fd = OpenBytes(scratch, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            Fail(target, SystemReason(errno));
    }
    if (fd < 0)
        Fail(target, SystemReason(EEXIST));
    try {
        QFile f;
        if (!f.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            Fail(target, Reason(f));
        WriteChecked(target, f, write);
        f.close();
        PutInPlace(target, fd, scratch, final);
    } catch (...) {
        ::close(fd);
        ::unlink(scratch.constData());
        throw;
    }
    if (::close(fd) != 0)
        Fail(target, SystemReason(errno)); // the file is in place; the system says it may not be whole
}

struct TOutputScratch::TPrivate {
    TOutputKind Kind = TOutputKind::Regular;
    QByteArray Final; // the file a regular target leads to
    QByteArray Dir;   // the scratch folder
    QByteArray File;  // the scratch file in it
    int DirFd = -1;   // held while Path() goes through /proc/self/fd
    TScratchRegistration Registration;
};

TOutputScratch::TOutputScratch(const QString &target) : FTarget(target), d(std::make_unique<TPrivate>())
{
    d->Kind = OutputKind(target);
    if (d->Kind == TOutputKind::Refused)
        Fail(target, QStringLiteral("not a regular file, FIFO or character device"));
    // The scratch file lies beside a regular target, so a full disk shows up while producing.
    QByteArray base;
    if (d->Kind == TOutputKind::Regular) {
        d->Final = FinalPath(FileNameBytes(target));
        base = DirOf(d->Final);
    } else {
        base = QFile::encodeName(QDir::tempPath());
    }
    QByteArray name = d->Kind == TOutputKind::Regular ? BaseOf(d->Final) : BaseOf(FileNameBytes(target));
    if (name.isEmpty() || name == "-")
        name = "out";
    // Known to the signal handler before it exists, so no moment leaves it behind.
    for (int attempt = 0;; ++attempt) {
        d->Dir = base + "/.varlune-" + RandomSuffix();
        d->File = d->Dir + '/' + name;
        d->Registration.Register(d->File, d->Dir);
        if (::mkdir(d->Dir.constData(), 0700) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            Fail(target, SystemReason(errno));
    }
    const QString path = FileNameFromBytes(d->File);
    if (!HasKeptBytes(path)) {
        FPath = path;
        return;
    }
    // A writer that takes a file name reaches it through Qt, which cannot name bytes that
    // are not UTF-8: it gets a name through the folder's descriptor, and a plain file name.
    d->DirFd = OpenBytes(d->Dir, O_RDONLY | O_DIRECTORY);
    if (d->DirFd < 0) {
        const int err = errno;
        RemoveTree(d->Dir);
        Fail(target, SystemReason(err));
    }
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray plain = "out" + (dot > 0 && !HasKeptBytes(FileNameFromBytes(name.mid(dot))) ? name.mid(dot) : "");
    d->File = d->Dir + '/' + plain;
    d->Registration.Register(d->File, d->Dir);
    FPath = QStringLiteral("/proc/self/fd/%1/").arg(d->DirFd) + QString::fromLatin1(plain);
}

TOutputScratch::~TOutputScratch()
{
    if (d->DirFd >= 0)
        ::close(d->DirFd);
    ::unlink(d->File.constData());
    if (::rmdir(d->Dir.constData()) != 0 && errno != ENOENT)
        RemoveTree(d->Dir);
}

void TOutputScratch::Commit()
{
    const int fd = OpenBytes(d->File, O_RDONLY);
    if (fd < 0)
        Fail(FTarget, SystemReason(errno));
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    if (d->Kind == TOutputKind::Regular) {
        PutInPlace(FTarget, fd, d->File, d->Final);
        return;
    }
    WriteStream(FTarget, d->Kind, [&](QIODevice &out) {
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                Fail(FileNameFromBytes(d->File), SystemReason(errno));
            if (n == 0)
                break;
            if (out.write(buf, n) != n)
                return; // the device's error is reported by WriteChecked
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
