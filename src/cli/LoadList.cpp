#include "Commands.h"

#include "eventlog/DataFile.h"
#include "eventlog/EventList.h"

bool LoadList(TEventList &list, const QString &file, QString &failure)
{
    try {
        list.LoadFromFile(file);
        return true;
    } catch (const Exception &e) {
        failure = e.Message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    return false;
}

bool ParseRecordNo(const QString &arg, int &recNo)
{
    bool ok = false;
    recNo = arg.toInt(&ok, 10);
    return ok;
}

TEvent *LoadRecord(TEventList &list, const QString &file, int recNo, bool &loadFailed)
{
    QString failure;
    loadFailed = !LoadList(list, file, failure);
    if (loadFailed)
        Err(failure);
    if (!list.DataFile()->IsOpen())
        return nullptr; // the file could not be opened; its message says so
    if (recNo < 1 || recNo > list.Count()) {
        if (loadFailed)
            Err(QStringLiteral("Record %1 was not loaded: %2 records were read before the failure")
                    .arg(recNo)
                    .arg(list.Count()));
        else
            Err(QStringLiteral("Record %1 is not in %2: its records are numbered 1 to %3")
                    .arg(recNo)
                    .arg(file)
                    .arg(list.Count()));
        return nullptr;
    }
    return list.Event(recNo - 1);
}
