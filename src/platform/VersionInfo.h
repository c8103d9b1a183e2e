#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// The version record of the running program, read through the fields a version
// resource has: a fixed part with the file and product version, and version strings
// looked up by path under a language and code-page block.

struct TFixedFileInfo {
    std::uint32_t Signature = 0;
    std::uint32_t StrucVersion = 0;
    // major, minor, release, build
    std::uint16_t FileVersion[4] = {0, 0, 0, 0};
    std::uint16_t ProductVersion[4] = {0, 0, 0, 0};
    std::uint32_t FileFlagsMask = 0;
    std::uint32_t FileFlags = 0;
    std::uint32_t FileOS = 0;
    std::uint32_t FileType = 0;
    std::uint32_t FileSubtype = 0;
    std::uint64_t FileDate = 0;
};

// The block of British English, code page 1252, under which the program's strings are kept.
inline constexpr const char *VersionStringBlock = "\\StringFileInfo\\080904E4\\";

class TVersionInfo {
public:
    std::optional<TFixedFileInfo> Fixed;
    // Full paths ("\StringFileInfo\080904E4\CompanyName") with their values.
    QList<QPair<QString, QString>> Strings;

    // The size of the block, 0 when it holds nothing at all.
    int Size() const;
    // "\" finds the fixed part; a path of a string finds its value.
    bool QueryFixed(TFixedFileInfo &info) const;
    bool QueryString(const QString &path, QString &value) const;
};

// The running program's version information; nothing when it carries none.
std::optional<TVersionInfo> ReadVersionInfo();

// The record compiled into the program from the build's version settings.
TVersionInfo ProgramVersionRecord();
// "Brenmoor Varlune " + the version, for --version.
QString ProgramVersionText();

// Tests replace what ReadVersionInfo finds; returns the source it replaces. An empty
// source means the compiled record.
using TVersionInfoSource = std::function<std::optional<TVersionInfo>()>;
TVersionInfoSource SetVersionInfoSource(TVersionInfoSource source);
