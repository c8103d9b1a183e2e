#include "Commands.h"

#include "eventlog/EventList.h"
#include "platform/Messages.h"

#include <QFile>

namespace {
QString FileArg(const QString &arg)
{
    return arg;
}
} // namespace

int RunEvents(const QStringList &args)
{
    if (args.size() != 1)
        return UsageError(QStringLiteral("events takes one FILE"));
    TEventList list;
    QString failure;
    const bool ok = LoadList(list, FileArg(args[0]), failure);
    QByteArray out;
    out.reserve(1 << 20);
    const QChar slash(QLatin1Char('/')), colon(QLatin1Char(':'));
    for (int i = 0; i < list.Count(); ++i) {
        const TEvent *e = list.Event(i);
        out += QByteArray::number(i);
        out += '\t';
        out += QByteArray::number(e->LineNo());
        out += '\t';
        out += QByteArray::number(e->FilePos());
        out += '\t';
        out += e->Finished() ? '1' : '0';
        out += '\t';
        out += QByteArray::number(list.NextEventOnChannel(i));
        out += '\t';
        out += TextToOutputBytes(list.Caption(i, slash, colon));
        out += '\n';
        if (out.size() > (1 << 20) - 512) {
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
            out.clear();
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    if (!ok) {
        Err(failure);
        return 1;
    }
    return 0;
}

int RunInfo(const QStringList &args)
{
    if (args.size() != 1)
        return UsageError(QStringLiteral("info takes one FILE"));
    TEventList list;
    QString failure;
    const bool ok = LoadList(list, FileArg(args[0]), failure);
    QString text;
    if (list.Count() > 0) {
        text += QStringLiteral("From: ") + FormatDateTime(list.Event(0)->StartTime()) + QLatin1Char('\n');
        text += QStringLiteral("To: ") + FormatDateTime(list.Event(list.Count() - 1)->StartTime()) + QLatin1Char('\n');
    }
    const int fish = list.KindCount(TEventKind::Fish);
    const int events = list.KindCount(TEventKind::Event);
    const int dummy = list.KindCount(TEventKind::Dummy);
    text += QStringLiteral("Fish: %1\nEvents: %2\nDummy: %3\nTotal: %4\n")
                .arg(fish)
                .arg(events)
                .arg(dummy)
                .arg(fish + events + dummy);
    Out(text);
    if (!ok) {
        Err(failure);
        return 1;
    }
    return 0;
}
