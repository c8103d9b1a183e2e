#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

ScriptedResponder::ScriptedResponder()
{
    FPrevious = SetMessageResponder([this](const TMessageRequest &r) { return Respond(r); });
}

ScriptedResponder::~ScriptedResponder()
{
    SetMessageResponder(FPrevious);
}

void ScriptedResponder::Expect(const QString &text, int answer, bool tick)
{
    FExpected.append({text, answer, tick});
}

QStringList ScriptedResponder::Texts() const
{
    QStringList t;
    for (const Box &b : FBoxes)
        t << b.Text;
    return t;
}

int ScriptedResponder::Respond(const TMessageRequest &r)
{
    FBoxes.append({r.Kind, r.Text, r.Buttons, r.CheckBoxText, r.ExtraButton});
    if (!FExpected.isEmpty()) {
        const Expected e = FExpected.takeFirst();
        if (e.Text != r.Text)
            QTest::qFail(qPrintable(QStringLiteral("message box \"%1\" where \"%2\" was expected").arg(r.Text, e.Text)),
                         __FILE__, __LINE__);
        if (r.CheckBoxChecked)
            *r.CheckBoxChecked = e.Tick;
        return e.Answer;
    }
    if (!FAllowAny)
        QTest::qFail(qPrintable(QStringLiteral("unexpected message box \"%1\"").arg(r.Text)), __FILE__, __LINE__);
    return (r.Buttons & mbOK) ? mrOk : (r.Buttons & mbYes) ? mrYes : mrCancel;
}

QString TestFiles::Write(const QString &name, const QByteArray &bytes)
{
    const QString path = FDir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QByteArray CrLf(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

CliResult RunCli(const QStringList &args, const QString &stdoutFile)
{
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(qEnvironmentVariable("VARLUNE_CLI"), args);
    CliResult r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.Status = p.exitCode();
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

namespace {
// A child running varlune-cli with its output going to files of a private folder.
struct TChild {
    QTemporaryDir Dir;
    pid_t Pid = -1;

    bool Start(const QList<QByteArray> &args)
    {
        const QByteArray program = QFile::encodeName(qEnvironmentVariable("VARLUNE_CLI"));
        const QByteArray out = QFile::encodeName(Dir.filePath(QStringLiteral("out")));
        const QByteArray err = QFile::encodeName(Dir.filePath(QStringLiteral("err")));
        QList<QByteArray> all{program};
        all += args;
        std::vector<char *> argv;
        for (QByteArray &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        Pid = ::fork();
        if (Pid == 0) {
            const int o = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int n = ::open("/dev/null", O_RDONLY);
            if (o < 0 || e < 0 || n < 0)
                ::_exit(127);
            ::dup2(n, 0);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execv(program.constData(), argv.data());
            ::_exit(127);
        }
        return Pid > 0;
    }
    // Waits up to 60 s; false when the program did not end (it is then killed).
    bool Wait(CliResult &r)
    {
        QDeadlineTimer deadline(60000);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(Pid, &status, WNOHANG);
            if (done == Pid)
                break;
            if (done < 0 && errno != EINTR)
                return false;
            if (deadline.hasExpired()) {
                ::kill(Pid, SIGKILL);
                ::waitpid(Pid, &status, 0);
                return false;
            }
            ::usleep(2000);
        }
        r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        r.Out = ReadAll(Dir.filePath(QStringLiteral("out")));
        r.Err = ReadAll(Dir.filePath(QStringLiteral("err")));
        return true;
    }
};
} // namespace

namespace {
// Whether the child has ended, leaving it to be waited for.
bool Ended(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

bool ScratchPresent(const QString &folder)
{
    return !QDir(folder)
                .entryList({QStringLiteral("*.varlune-*")}, QDir::AllEntries | QDir::Hidden | QDir::System)
                .isEmpty();
}
} // namespace

CliResult RunCliBytes(const QList<QByteArray> &args)
{
    TChild child;
    CliResult r;
    if (child.Start(args))
        child.Wait(r);
    return r;
}

SignalledRun RunCliSignalledDuringOutput(const QList<QByteArray> &args, const QString &folder, int signal)
{
    SignalledRun run;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE) < 0) {
        if (watch >= 0)
            ::close(watch);
        return run;
    }
    TChild child;
    if (!child.Start(args)) {
        ::close(watch);
        return run;
    }
    QDeadlineTimer deadline(60000);
    bool seen = false;
    while (!seen && !deadline.hasExpired()) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            alignas(inotify_event) char buf[4096];
            const ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t i = 0; i < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + i);
                if (e->len && std::strstr(e->name, ".varlune-"))
                    seen = true;
                i += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        if (seen) {
            // Held still, so the output is surely under way when the signal comes.
            ::kill(child.Pid, SIGSTOP);
            run.Interrupted = !Ended(child.Pid) && ScratchPresent(folder);
            ::kill(child.Pid, signal);
            ::kill(child.Pid, SIGCONT);
            break;
        }
        if (Ended(child.Pid))
            break; // it ended first
    }
    ::close(watch);
    child.Wait(run.Result);
    return run;
}
