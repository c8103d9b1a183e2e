#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A pseudo-terminal pair made by socat: the counter writes to CounterEnd, the logger reads
// LoggerEnd. Every wait is bounded.
class TPtyPair {
public:
    explicit TPtyPair(const QString &dir);
    ~TPtyPair();
    bool Start(); // false when socat did not come up within 10 s
    void Stop();  // the pair goes away, as a pulled-out adapter
    QString CounterEnd() const { return FDir + QStringLiteral("/counter"); }
    QString LoggerEnd() const { return FDir + QStringLiteral("/logger"); }

    // Writes to the counter end, waiting at most timeoutMs for room; false on failure.
    bool Send(const QByteArray &bytes, int timeoutMs = 30000);
    // The same, in pieces of 1 to maxPiece bytes from a seeded generator.
    bool SendSplit(const QByteArray &bytes, quint32 seed, int maxPiece);
    void CloseCounterEnd();
    // socat keeps the logger end open itself, so the exclusive use that the serial layer
    // takes on it would outlive a killed logger, and only root could open it again. A real
    // port is free once its holder dies: HoldLoggerEnd before the logger opens it, and
    // FreeLoggerEnd after a kill clears the exclusive flag as the last close of a real port does.
    bool HoldLoggerEnd();
    bool FreeLoggerEnd();

private:
    bool OpenCounterEnd();
    QString FDir;
    QProcess FSocat;
    int FFd = -1;
    int FHeldFd = -1;
};

// varlune-cli log run in the background; its output gathered as it comes.
class TLoggerProcess {
public:
    ~TLoggerProcess();
    // Starts with these arguments after "log"; true once it says it is logging (10 s).
    bool Start(const QStringList &args, const QString &workDir = QString(), const QStringList &env = {});
    // Files the logger writes cannot grow beyond this (RLIMIT_FSIZE); before Start.
    void SetFileSizeLimit(qint64 bytes);
    // It may hold at most this many descriptors, soft and hard limit (RLIMIT_NOFILE); before Start.
    void SetOpenFilesLimit(int files);
    bool WaitForErr(const QString &text, int timeoutMs = 10000);
    bool WaitForOutLines(int lines, int timeoutMs = 30000);
    // SIGTERM and the exit status, or -1 when it did not end within 10 s.
    int Terminate();
    // The same with another signal.
    int Stop(int signal);
    void Kill();
    QByteArray Out();
    QByteArray Err();
    qint64 Pid() const { return FProcess.processId(); }

private:
    void ApplyLimits();
    QProcess FProcess;
    QByteArray FOut, FErr;
    qint64 FFileSize = -1;
    int FOpenFiles = -1;
};

// Waits (bounded) until the file has this size.
bool WaitForFileSize(const QString &path, qint64 size, int timeoutMs = 30000);
