#include "VersionInfo.h"

namespace {
TVersionInfoSource &Source()
{
    static TVersionInfoSource source;
    return source;
}
} // namespace

int TVersionInfo::Size() const
{
    int size = Fixed ? int(sizeof(TFixedFileInfo)) : 0;
    for (const auto &s : Strings)
        size += int((s.first.size() + s.second.size() + 2) * 2);
    return size;
}

bool TVersionInfo::QueryFixed(TFixedFileInfo &info) const
{
    if (!Fixed)
        return false;
    info = *Fixed;
    return true;
}

bool TVersionInfo::QueryString(const QString &path, QString &value) const
{
    for (const auto &s : Strings) {
        if (s.first.compare(path, Qt::CaseInsensitive) == 0) {
            value = s.second;
            return true;
        }
    }
    return false;
}

std::optional<TVersionInfo> ReadVersionInfo()
{
    if (Source())
        return Source()();
    return ProgramVersionRecord();
}

TVersionInfoSource SetVersionInfoSource(TVersionInfoSource source)
{
    TVersionInfoSource old = std::move(Source());
    Source() = std::move(source);
    return old;
}
