#include "Commands.h"

#include "platform/Messages.h"

#include <cstdio>

int RunEvents(const QStringList &args);
int RunInfo(const QStringList &args);

namespace {
const TCliCommand kCommands[] = {
    {"events", "FILE", "list every event: index, line, file position, finished, next on channel, caption", RunEvents},
    {"info", "FILE", "first and last start time and the counts of fish, events and dummies", RunInfo},
};
} // namespace

const TCliCommand *CliCommands(int &count)
{
    count = int(sizeof(kCommands) / sizeof(kCommands[0]));
    return kCommands;
}

void Out(const QString &text)
{
    const QByteArray b = TextToOutputBytes(text);
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void Err(const QString &text)
{
    std::fflush(stdout);
    const QByteArray b = TextToOutputBytes(text);
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int UsageError(const QString &text)
{
    Err(QStringLiteral("varlune-cli: ") + text);
    Err(QStringLiteral("Try 'varlune-cli --help'."));
    return 2;
}
