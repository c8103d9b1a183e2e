#include "Commands.h"

#include "eventlog/DataFile.h"
#include "eventlog/EventList.h"

bool LoadList(TEventList &list, const QString &file, QString &failure)
{
    return list.TryLoadFromFile(file, failure);
}

namespace {
constexpr qint64 HeldRecordNo = 999999999999999999LL;
QString gHeldText; // the last record number typed past 18 digits
} // namespace

bool ParseRecordNo(const QString &arg, qint64 &recNo)
{
    const QString text = arg.trimmed();
    qsizetype i = 0;
    const bool negative = i < text.size() && text[i] == QLatin1Char('-');
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        ++i;
    if (i == text.size())
        return false;
    // Past 18 digits the number is held at the largest a record number could be asked as,
    // and its digits are kept to be shown as they were typed.
    qint64 v = 0;
    bool held = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        held = held || v >= 100000000000000000LL;
        v = held ? HeldRecordNo : v * 10 + (c - u'0');
    }
    if (held)
        gHeldText = text;
    recNo = negative ? -v : v;
    return true;
}

void NoRecord(qint64 recNo, int count)
{
    const QString shown = (recNo == HeldRecordNo || recNo == -HeldRecordNo) && !gHeldText.isEmpty()
                              ? gHeldText
                              : QString::number(recNo);
    Err(count > 0 ? QStringLiteral("no record %1 (the log has 1 to %2)").arg(shown).arg(count)
                  : QStringLiteral("no record %1 (the log has no records)").arg(shown));
}

TEvent *LoadRecord(TEventList &list, const QString &file, qint64 recNo, bool &loadFailed)
{
    QString failure;
    loadFailed = !LoadList(list, file, failure);
    if (loadFailed)
        Err(failure);
    if (!list.DataFile()->IsOpen())
        return nullptr; // the file could not be opened; its message says so
    if (recNo < 1 || recNo > list.Count()) {
        NoRecord(recNo, list.Count());
        return nullptr;
    }
    return list.Event(int(recNo - 1));
}
