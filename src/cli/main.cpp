#include "Commands.h"

#include "eventlog/DataFile.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/Messages.h"
#include "platform/VersionInfo.h"

#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {
void PrintHelp(FILE *to)
{
    std::fputs(
        "Usage: varlune-cli VERB ARGUMENTS\n\nThe event log tools of Brenmoor Varlune, without windows.\n\nVerbs:\n",
        to);
    int n = 0;
    const TCliCommand *cmds = CliCommands(n);
    for (int i = 0; i < n; ++i)
        std::fprintf(to, "  %s %s\n      %s\n", cmds[i].Name, cmds[i].Usage, cmds[i].Summary);
    std::fputs("  --version\n      the program's name and version\n", to);
    std::fputs("\nExit status: 0 done, 1 the work failed (the reason is on standard error), 2 usage error,\n"
               "128 + n when signal n ended it while it wrote a file (which is then left as it was).\n"
               "'varlune-cli VERB --help' shows one verb; man varlune-cli describes them all.\n",
               to);
}

bool IsHelp(const char *arg)
{
    return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h");
}

void PrintVerbHelp(const TCliCommand &cmd)
{
    std::fprintf(stdout, "Usage: varlune-cli %s%s%s\n\n%s\n", cmd.Name, *cmd.Usage ? " " : "", cmd.Usage, cmd.Summary);
}
} // namespace

int main(int argc, char **argv)
{
    SetProgramName(argv[0]);
    // Log bytes reach standard output and error as they are, the rest in the locale's encoding.
    SetFileBytesEscaped(true);
    // A log may come through a pipe here (/dev/stdin); the windows take regular files only.
    TDataFile::SetStreamsAllowed(true);
    // Standard error is one buffered stream: a damaged log may give a message for each of
    // millions of lines. Err flushes it at each failure, FinishOutput at the end.
    static char errBuffer[1 << 16];
    std::setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);
    SetPlainTextWriter([](std::string_view text) {
        fwrite_unlocked(text.data(), 1, text.size(), stderr);
        fputc_unlocked('\n', stderr);
    });
    if (argc < 2)
        return UsageError(QStringLiteral("no verb given"));
    if (IsHelp(argv[1]) || !std::strcmp(argv[1], "help")) {
        PrintHelp(stdout);
        return FinishOutput(0);
    }
    if (!std::strcmp(argv[1], "--version")) {
        const QByteArray text = ProgramVersionText().toUtf8() + '\n';
        const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size());
        return written && std::fflush(stdout) == 0 ? 0 : 1;
    }
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << FileNameFromBytes(argv[i], qsizetype(std::strlen(argv[i]))); // names are bytes
    int n = 0;
    const TCliCommand *cmds = CliCommands(n);
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(argv[1], cmds[i].Name))
            continue;
        // Only right after the verb: later, "--help" may be an argument's value.
        if (argc > 2 && IsHelp(argv[2])) {
            PrintVerbHelp(cmds[i]);
            return FinishOutput(0);
        }
        return FinishOutput(cmds[i].Run(args));
    }
    return UsageError(QStringLiteral("unknown verb '%1'")
                          .arg(FileNameText(FileNameFromBytes(argv[1], qsizetype(std::strlen(argv[1]))))));
}
