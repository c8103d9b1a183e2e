#include "Event.h"

#include "RecordFormat.h"

QString KindText(TEventKind kind)
{
    switch (kind) {
    case TEventKind::Fish:
        return QStringLiteral("Fish");
    case TEventKind::Event:
        return QStringLiteral("Event");
    case TEventKind::Dummy:
        return QStringLiteral("Dummy");
    }
    return QString();
}

TEvent::TEvent(std::string_view line, qint64 filePos, qint64 lineNo, int currentYear)
    : FFilePos(filePos), FLineNo(lineNo)
{
    using namespace RecordFormat;
    auto column = [&](size_t col) { return Column(line, col); };

    const std::string_view when =
        line.size() >= TimeColumn ? line.substr(TimeColumn - 1, TimeLength) : std::string_view();
    if (!TryParseFixedDateTime(when.data(), qsizetype(when.size()), FStartTime, currentYear))
        throw EDateFormatError(QStringLiteral("'") + BytesToText(when.data(), qsizetype(when.size()))
                               + QStringLiteral("' is not a valid date and time"));

    const int dir = column(DirectionColumn);
    FDirection = dir < 0 ? '\0' : char(dir);

    const int ch = column(StartChannelColumn);
    if (ch < 0)
        throw EDataFormatError(QStringLiteral("Invalid data channel: missing"));
    const int channel = ch - '0';
    if (channel < 1 || channel > 4)
        throw EDataFormatError(QStringLiteral("Invalid data channel ") + QString::number(channel));
    FChannel = std::uint8_t(channel);

    if (column(DummyColumn) == '*')
        FKind = TEventKind::Dummy;
    else if (FDirection == 'E')
        FKind = TEventKind::Event;
    else
        FKind = TEventKind::Fish;
}

QString TEvent::DirectionText() const
{
    switch (FDirection) {
    case 'U':
        return QStringLiteral("Up");
    case 'D':
        return QStringLiteral("Down");
    case 'E':
        return QStringLiteral(" ");
    default:
        return QStringLiteral("Unkn");
    }
}
