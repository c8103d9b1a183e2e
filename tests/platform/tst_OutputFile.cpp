#include "platform/Exception.h"
#include "platform/Guard.h"
#include "platform/Messages.h"
#include "platform/OutputFile.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <thread>

class tst_OutputFile : public QObject {
    Q_OBJECT

    static QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void regularFileReplacedWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        WriteOutputFile(path, [](QIODevice &d) { d.write("first"); });
        QCOMPARE(Read(path), QByteArray("first"));
        WriteOutputFile(path, [](QIODevice &d) { d.write("second"); });
        QCOMPARE(Read(path), QByteArray("second"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"out.txt"});
    }

    void failureKeepsEarlierFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.txt");
        WriteOutputFile(path, [](QIODevice &d) { d.write("kept"); });
        QVERIFY_THROWS_EXCEPTION(Exception, WriteOutputFile(path, [](QIODevice &d) {
                                     d.write("partial");
                                     throw Exception("drawing failed");
                                 }));
        QCOMPARE(Read(path), QByteArray("kept"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"out.txt"});
    }

    void viaScratchFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pic.png");
        WriteOutputVia(path, [](const QString &scratch) {
            QFile f(scratch);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("image bytes");
        });
        QCOMPARE(Read(path), QByteArray("image bytes"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"pic.png"});
    }

    void fifoWrittenInPlaceNeverReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QCOMPARE(OutputKind(path), TOutputKind::Stream);
        QByteArray got;
        std::thread reader([&] {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                got = f.readAll();
        });
        WriteOutputVia(path, [](const QString &scratch) {
            QFile f(scratch);
            f.open(QIODevice::WriteOnly);
            f.write("through the pipe");
        });
        reader.join();
        QCOMPARE(got, QByteArray("through the pipe"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    void directoryRefused()
    {
        QTemporaryDir dir;
        QCOMPARE(OutputKind(dir.path()), TOutputKind::Refused);
        try {
            WriteOutputFile(dir.path(), [](QIODevice &d) { d.write("x"); });
            QFAIL("no exception");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().startsWith("write error: "), qPrintable(e.Message()));
        }
        QVERIFY(QFileInfo(dir.path()).isDir());
    }

    void missingFolderNamesReason()
    {
        QTemporaryDir dir;
        try {
            WriteOutputFile(dir.filePath("no/such/out.txt"), [](QIODevice &d) { d.write("x"); });
            QFAIL("no exception");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains("no/such/out.txt"), qPrintable(e.Message()));
            QVERIFY2(!e.Message().endsWith("Unknown error"), qPrintable(e.Message()));
        }
    }

    void guardReportsEscapingException()
    {
        ScriptedResponder boxes;
        boxes.Expect("handler failed");
        int after = 0;
        auto handler = Guarded([&](int v) {
            if (v == 1)
                throw Exception("handler failed");
            after = v;
        });
        handler(1);
        handler(2);
        QVERIFY(boxes.Done());
        QCOMPARE(after, 2);
        QCOMPARE(boxes.Boxes().size(), 1);
        QCOMPARE(boxes.Boxes().first().Kind, TMsgDlgType::Error);
    }

    // A handler's out-parameter reaches the caller through the guard, for a callable and
    // for a member function; a handler may ignore the arguments it is given.
    void guardedHandlerKeepsArguments()
    {
        ScriptedResponder boxes;
        std::function<void(QObject *, bool &)> allowPrint = Guarded([](QObject *, bool &allow) { allow = true; });
        bool allow = false;
        allowPrint(nullptr, allow);
        QVERIFY(allow);

        struct Form {
            QObject *seen = nullptr;
            int bare = 0;
            void Answer(QObject *sender, bool &allow)
            {
                seen = sender;
                allow = true;
            }
            void Bare() { ++bare; }
        } form;
        QObject sender;
        allowPrint = Guarded(&form, &Form::Answer);
        allow = false;
        allowPrint(&sender, allow);
        QVERIFY(allow);
        QCOMPARE(form.seen, &sender);
        std::function<void(QObject *)> notify = Guarded(&form, &Form::Bare);
        notify(&sender);
        notify = Guarded([&form] { form.Bare(); });
        notify(&sender);
        QCOMPARE(form.bare, 2);
        QVERIFY(boxes.Boxes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_OutputFile)
#include "tst_OutputFile.moc"
