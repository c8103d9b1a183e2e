#include "Event.h"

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

TEvent::TEvent(std::string_view line, qint64 filePos, qint64 lineNo, int currentYear) : FFilePos(filePos), FLineNo(lineNo)
{
    // Columns are 1-based; one beyond the end of the line is absent.
    auto column = [&](size_t col) -> int {
        return col <= line.size() ? static_cast<unsigned char>(line[col - 1]) : -1;
    };

    const std::string_view when = line.size() > 2 ? line.substr(2, 17) : std::string_view();
    if (!TryParseFixedDateTime(when.data(), qsizetype(when.size()), FStartTime, currentYear))
        throw EDateFormatError(QStringLiteral("'") + BytesToText(when.data(), qsizetype(when.size()))
                               + QStringLiteral("' is not a valid date and time"));

    const int dir = column(27);
    FDirection = dir < 0 ? '\0' : char(dir);

    const int ch = column(25);
    if (ch < 0)
        throw EDataFormatError(QStringLiteral("Invalid data channel: missing"));
    const int channel = ch - '0';
    if (channel < 1 || channel > 4)
        throw EDataFormatError(QStringLiteral("Invalid data channel ") + QString::number(channel));
    FChannel = std::uint8_t(channel);

    if (column(32) == '*')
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
