#include "Commands.h"

#include "eventlog/EventList.h"
#include "eventlog/EventStream.h"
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
    {
        TOutBuffer out;
        for (int i = 0; i < list.Count(); ++i) {
            const TEvent *e = list.Event(i);
            out.AppendNumber(i);
            out.Append('\t');
            out.AppendNumber(e->LineNo());
            out.Append('\t');
            out.AppendNumber(e->FilePos());
            out.Append('\t');
            out.Append(e->Finished() ? '1' : '0');
            out.Append('\t');
            out.AppendNumber(list.NextEventOnChannel(i));
            out.Append('\t');
            char *caption = out.Reserve(TEventList::CaptionMax + 1);
            const int n = TEventList::CaptionTo(caption, *e, '/', ':');
            caption[n] = '\n';
            out.Commit(n + 1);
        }
    }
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
    // One pass that keeps only the first and the newest start time.
    TEventStream stream;
    TDateTime first = 0, last = 0;
    stream.OnEvent = [&](const TStreamedEvent &s) {
        if (s.Event.Index() == 0)
            first = s.Event.StartTime();
        last = s.Event.StartTime();
    };
    QString failure;
    const bool ok = stream.Run(FileArg(args[0]), failure);
    const TEventList &list = stream.List();
    // A file that gave no event and then failed (missing, unreadable, bad from its first
    // line) has no counts to show: zeros would read as an empty log.
    if (!ok && list.Count() == 0) {
        Err(failure);
        return 1;
    }
    QString text;
    if (list.Count() > 0) {
        text += QStringLiteral("From: ") + FormatDateTime(first) + QLatin1Char('\n');
        text += QStringLiteral("To: ") + FormatDateTime(last) + QLatin1Char('\n');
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
