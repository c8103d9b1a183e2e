#pragma once

#include <QString>
#include <functional>
#include <memory>

class QIODevice;

// Whole-file outputs (pictures, PDFs, copies of logs, the review file, grph.cfg) never
// lie: a regular file, or a name that does not exist yet, is written to a temporary file
// in the same folder and renamed over the target only when complete, so a failure leaves
// the earlier file as it was and nothing half written behind. "-" is standard output; a
// FIFO or a character device is written in place and never removed or replaced; anything
// else (a directory, a block device, a socket) is refused.
//
// Names are bytes (platform/FileName.h). A replaced file is a new file: it takes the old
// one's mode, and its owner and group where the program may set them (as root); hard
// links to the old file keep the old content. SIGHUP, SIGINT or SIGTERM while a scratch
// file exists removes it and ends the program with status 128 + the signal's number,
// unless the program handles that signal itself.
//
// Both throw Exception with the target's name and the system's reason on any failure.

// write() fills the device; every write is checked by the caller or at the end.
void WriteOutputFile(const QString &target, const std::function<void(QIODevice &out)> &write);

// For writers that only take a file name (a printer, an image writer): produce() writes
// a scratch file of the given path, which then becomes the target as above.
void WriteOutputVia(const QString &target, const std::function<void(const QString &scratchPath)> &produce);

// The scratch file of a whole-file output whose writer takes a file name and works over
// a while (a print job): write Path(), then Commit() makes it the target as
// WriteOutputVia does. Destroyed without a commit, it leaves the target as it was.
class TOutputScratch {
public:
    explicit TOutputScratch(const QString &target); // throws as WriteOutputVia does
    ~TOutputScratch();
    TOutputScratch(const TOutputScratch &) = delete;
    TOutputScratch &operator=(const TOutputScratch &) = delete;
    const QString &Target() const { return FTarget; }
    const QString &Path() const { return FPath; }
    void Commit();

private:
    struct TPrivate;
    QString FTarget;
    QString FPath;
    std::unique_ptr<TPrivate> d;
};

// How a target would be written; for messages and tests.
enum class TOutputKind { Regular, Stdout, Stream, Refused };
TOutputKind OutputKind(const QString &target);

// Why the system cannot write more to the file at path now (a full disk, say), found by
// trying; for writers that only report that they failed. The file is left as it was.
QString WriteFailureReason(const QString &path);
