#pragma once

#include "platform/Messages.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// Records every message box and answers from a script. A box that the script does not
// expect fails the running test instead of blocking it. Restores the previous responder
// when destroyed.
class ScriptedResponder {
public:
    struct Box {
        TMsgDlgType Kind;
        QString Text;
        int Buttons;
        QString CheckBoxText; // empty: the box had none
        QString ExtraButton;
    };

    ScriptedResponder();
    ~ScriptedResponder();

    // Boxes the test expects, in order, with the answer to each.
    // A box with a check box gets it ticked when tick is set.
    void Expect(const QString &text, int answer = mrOk, bool tick = false);
    // Accept any number of boxes without checking them, answering OK (or Yes).
    void AllowAny(bool allow = true) { FAllowAny = allow; }

    const QList<Box> &Boxes() const { return FBoxes; }
    QStringList Texts() const;
    // True when every expected box was shown.
    bool Done() const { return FExpected.isEmpty(); }

private:
    int Respond(const TMessageRequest &r);
    struct Expected {
        QString Text;
        int Answer;
        bool Tick;
    };
    QList<Expected> FExpected;
    QList<Box> FBoxes;
    bool FAllowAny = false;
    TMessageResponder FPrevious;
};

// A folder that lives as long as the test object, for every file a test writes.
class TestFiles {
public:
    QString Write(const QString &name, const QByteArray &bytes);
    QString Path(const QString &name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
};

// The bytes of a file, or "<missing>" when it cannot be read.
QByteArray ReadAll(const QString &path);

// A run of varlune-cli (its path in VARLUNE_CLI); Status -1 when it did not end normally.
struct CliResult {
    int Status = -1;
    QByteArray Out, Err;
};
// With stdoutFile, standard output goes to that file (or device) instead of Out.
CliResult RunCli(const QStringList &args, const QString &stdoutFile = QString());

// The same with the arguments as bytes (file names that are not UTF-8 reach the program
// as they are; QProcess would turn them into U+FFFD).
CliResult RunCliBytes(const QList<QByteArray> &args);
// Runs varlune-cli and, as soon as a scratch file or folder (".varlune-" in its name)
// appears in folder, stops it, sends it signal and lets it go on. Interrupted is false
// when the program ended before a scratch was seen. Status is the exit status, or 128 +
// the signal's number when the signal ended the program.
struct SignalledRun {
    CliResult Result;
    bool Interrupted = false;
};
SignalledRun RunCliSignalledDuringOutput(const QList<QByteArray> &args, const QString &folder, int signal);

// Lines joined with CR LF, each line ended by it.
QByteArray CrLf(const QList<QByteArray> &lines);
