#include "ChildRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TRun Spawn(const std::vector<std::string> &argv, bool keepOutput)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(pipefd[1], 1);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 2);
        close(pipefd[0]);
        close(pipefd[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    TRun r;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n > 0) {
            // Kept output would grow this process, and the next child's peak resident
            // set starts as a copy of it.
            if (keepOutput)
                r.Output.append(buf, size_t(n));
            r.Bytes += n;
            r.Lines += std::count(buf, buf + n, '\n');
        } else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipefd[0]);
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.MaxRssKiB = ru.ru_maxrss;
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string DefaultCli(const char *argv0)
{
    if (const char *env = std::getenv("VARLUNE_CLI"); env && *env)
        return env;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = fs::absolute(argv0);
    return (self.parent_path().parent_path() / "src" / "cli" / "varlune-cli").string();
}
