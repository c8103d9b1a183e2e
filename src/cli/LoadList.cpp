#include "Commands.h"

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
