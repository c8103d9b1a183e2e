#include "PtyFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

TPtyPair::TPtyPair(const QString &dir) : FDir(dir) {}

TPtyPair::~TPtyPair()
{
    Stop();
}

bool TPtyPair::Start()
{
    FSocat.start(QStringLiteral("socat"), {QStringLiteral("PTY,raw,echo=0,link=") + CounterEnd(),
                                           QStringLiteral("PTY,raw,echo=0,link=") + LoggerEnd()});
    if (!FSocat.waitForStarted(10000))
        return false;
    const bool up =
        QTest::qWaitFor([&] { return QFileInfo::exists(CounterEnd()) && QFileInfo::exists(LoggerEnd()); }, 10000);
    return up && OpenCounterEnd();
}

void TPtyPair::Stop()
{
    CloseCounterEnd();
    if (FHeldFd >= 0)
        ::close(FHeldFd);
    FHeldFd = -1;
    if (FSocat.state() != QProcess::NotRunning) {
        FSocat.terminate();
        if (!FSocat.waitForFinished(5000)) {
            FSocat.kill();
            FSocat.waitForFinished(5000);
        }
    }
}

bool TPtyPair::OpenCounterEnd()
{
    FFd = ::open(QFile::encodeName(CounterEnd()).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (FFd < 0)
        return false;
    termios tio{};
    if (tcgetattr(FFd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(FFd, TCSANOW, &tio);
    }
    return true;
}

bool TPtyPair::HoldLoggerEnd()
{
    FHeldFd = ::open(QFile::encodeName(LoggerEnd()).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return FHeldFd >= 0;
}

bool TPtyPair::FreeLoggerEnd()
{
    return FHeldFd >= 0 && ::ioctl(FHeldFd, TIOCNXCL) == 0;
}

void TPtyPair::CloseCounterEnd()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TPtyPair::Send(const QByteArray &bytes, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const char *p = bytes.constData();
    qsizetype n = bytes.size();
    while (n > 0) {
        const ssize_t w = ::write(FFd, p, size_t(n));
        if (w > 0) {
            p += w;
            n -= w;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pollfd pfd{FFd, POLLOUT, 0};
        ::poll(&pfd, 1, 20);
        QCoreApplication::processEvents(); // keep reading the logger's output meanwhile
    }
    return true;
}

bool TPtyPair::SendSplit(const QByteArray &bytes, quint32 seed, int maxPiece)
{
    QRandomGenerator rng(seed);
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype piece = std::min<qsizetype>(rng.bounded(1, maxPiece + 1), bytes.size() - at);
        if (!Send(bytes.mid(at, piece)))
            return false;
        at += piece;
        if (rng.bounded(8) == 0)
            QTest::qWait(1); // let some pieces reach the logger alone
    }
    return true;
}

TLoggerProcess::~TLoggerProcess()
{
    if (FProcess.state() != QProcess::NotRunning)
        Kill();
}

bool TLoggerProcess::Start(const QStringList &args, const QString &workDir, const QStringList &env)
{
    if (!workDir.isEmpty())
        FProcess.setWorkingDirectory(workDir);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    FProcess.setProcessEnvironment(e);
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput,
                     [this] { FOut += FProcess.readAllStandardOutput(); });
    QObject::connect(&FProcess, &QProcess::readyReadStandardError, [this] { FErr += FProcess.readAllStandardError(); });
    FProcess.start(qEnvironmentVariable("VARLUNE_CLI"), QStringList{QStringLiteral("log")} + args);
    return FProcess.waitForStarted(10000) && WaitForErr(QStringLiteral("varlune-cli: logging "));
}

bool TLoggerProcess::WaitForErr(const QString &text, int timeoutMs)
{
    return QTest::qWaitFor(
               [&] { return FErr.contains(text.toLocal8Bit()) || FProcess.state() == QProcess::NotRunning; }, timeoutMs)
           && FErr.contains(text.toLocal8Bit());
}

bool TLoggerProcess::WaitForOutLines(int lines, int timeoutMs)
{
    return QTest::qWaitFor([&] { return FOut.count('\n') >= lines; }, timeoutMs);
}

void TLoggerProcess::SetFileSizeLimit(qint64 bytes)
{
    FFileSize = bytes;
    ApplyLimits();
}

void TLoggerProcess::SetOpenFilesLimit(int files)
{
    FOpenFiles = files;
    ApplyLimits();
}

void TLoggerProcess::ApplyLimits()
{
    FProcess.setChildProcessModifier([size = FFileSize, files = FOpenFiles] {
        rlimit r{};
        if (size >= 0) {
            getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = rlim_t(size);
            setrlimit(RLIMIT_FSIZE, &r);
        }
        if (files >= 0) {
            r.rlim_cur = r.rlim_max = rlim_t(files);
            setrlimit(RLIMIT_NOFILE, &r);
        }
    });
}

int TLoggerProcess::Terminate()
{
    return Stop(SIGTERM);
}

int TLoggerProcess::Stop(int signal)
{
    ::kill(pid_t(FProcess.processId()), signal);
    if (!FProcess.waitForFinished(10000)) {
        Kill();
        return -1;
    }
    FOut += FProcess.readAllStandardOutput();
    FErr += FProcess.readAllStandardError();
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

void TLoggerProcess::Kill()
{
    FProcess.kill();
    FProcess.waitForFinished(10000);
}

QByteArray TLoggerProcess::Out()
{
    return FOut;
}

QByteArray TLoggerProcess::Err()
{
    return FErr;
}

bool WaitForFileSize(const QString &path, qint64 size, int timeoutMs)
{
    return QTest::qWaitFor([&] { return QFileInfo(path).size() >= size; }, timeoutMs) && QFileInfo(path).size() == size;
}
