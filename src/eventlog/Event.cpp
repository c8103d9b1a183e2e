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
{
    using namespace RecordFormat;
    TStartFault fault;
    *this = TEvent(line, filePos, lineNo, currentYear, fault);
    switch (fault) {
    case TStartFault::None:
        return;
    case TStartFault::Date: {
        const std::string_view when =
            line.size() >= TimeColumn ? line.substr(TimeColumn - 1, TimeLength) : std::string_view();
        throw EDateFormatError(QStringLiteral("'") + BytesToText(when.data(), qsizetype(when.size()))
                               + QStringLiteral("' is not a valid date and time"));
    }
    case TStartFault::Other: {
        const int ch = Column(line, StartChannelColumn);
        if (ch < 0)
            throw EDataFormatError(QStringLiteral("Invalid data channel: missing"));
        throw EDataFormatError(QStringLiteral("Invalid data channel ") + QString::number(ch - '0'));
    }
    }
}

TEvent::TEvent(std::string_view line, qint64 filePos, qint64 lineNo, int currentYear, TStartFault &fault)
    : FFilePos(filePos), FLineNo(lineNo)
{
    using namespace RecordFormat;
    auto column = [&](size_t col) { return Column(line, col); };

    fault = TStartFault::Date;
    const std::string_view when =
        line.size() >= TimeColumn ? line.substr(TimeColumn - 1, TimeLength) : std::string_view();
    if (!TryParseFixedDateTime(when.data(), qsizetype(when.size()), FStartTime, currentYear))
        return;

    const int dir = column(DirectionColumn);
    FDirection = dir < 0 ? '\0' : char(dir);

    fault = TStartFault::Other;
    const int ch = column(StartChannelColumn);
    const int channel = ch - '0';
    if (ch < 0 || channel < 1 || channel > 4)
        return;
    FChannel = std::uint8_t(channel);
    fault = TStartFault::None;

    FConductivity = std::int16_t(StartNumber(line, ConductivityColumn));
    FSignalSize = std::int16_t(StartNumber(line, SignalSizeColumn));
    if (column(DummyColumn) == '*')
        FKind = TEventKind::Dummy;
    else if (FDirection == 'E')
        FKind = TEventKind::Event;
    else
        FKind = TEventKind::Fish;
}

const char *DirectionName(char direction)
{
    switch (direction) {
    case 'U':
        return "Up";
    case 'D':
        return "Down";
    case 'E':
        return "";
    default:
        return "Unkn";
    }
}

QString TEvent::DirectionText() const
{
    // The graph's caption keeps a blank where an event has no direction.
    return FDirection == 'E' ? QStringLiteral(" ") : QLatin1String(DirectionName(FDirection));
}
