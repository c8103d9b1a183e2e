#include "platform/FileDialogs.h"

#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {
// Answers the next real file dialog: records what it offers, then chooses a name.
struct DialogSeen {
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
    QString title;
    bool confirmOverwrite = true;
};

void AnswerNextDialog(DialogSeen *seen, const QString &choose)
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        seen->filters = dlg->nameFilters();
        seen->mode = dlg->fileMode();
        seen->accept = dlg->acceptMode();
        seen->title = dlg->windowTitle();
        seen->confirmOverwrite = !dlg->testOption(QFileDialog::DontConfirmOverwrite);
        if (choose.isEmpty()) {
            dlg->reject();
        } else {
            // Typed as a user would: selectFile races with the folder being loaded.
            auto *edit = dlg->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(choose);
            static_cast<QDialog *>(dlg)->accept(); // QFileDialog hides it
        }
    });
    timer->start(10);
}
} // namespace

class tst_FileDialogs : public QObject {
    Q_OBJECT
private slots:
    void nameFilters_data();
    void nameFilters();
    void defaultExt_data();
    void defaultExt();
    void scriptedOpen();
    void scriptedCancelKeepsName();
    void scriptedSave();
    void realOpenDialog();
    void realSaveDialogAddsExt();
    void realDialogCancelled();
};

void tst_FileDialogs::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("log files") << "Brenmoor Log Files (*.lg2)|*.lg2|Text Files (*.txt)|*.txt|All files (*.*)|*.*"
                               << QStringList{"Brenmoor Log Files (*.lg2)", "Text Files (*.txt)", "All files (*)"};
    QTest::newRow("description without list") << "Data|*.dat" << QStringList{"Data (*.dat)"};
    QTest::newRow("several patterns") << "Pictures|*.bmp;*.png" << QStringList{"Pictures (*.bmp *.png)"};
    QTest::newRow("list in text differs") << "Logs (*.log)|*.lg2" << QStringList{"Logs (*.lg2)"};
    QTest::newRow("dangling description") << "Data|*.dat|Other" << QStringList{"Data (*.dat)"};
    QTest::newRow("empty pattern skipped") << "None||Data|*.dat" << QStringList{"Data (*.dat)"};
}

void tst_FileDialogs::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(QtNameFilters(filter), expected);
}

void tst_FileDialogs::defaultExt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("expected");
    QTest::newRow("added") << "/tmp/out"
                           << "dat"
                           << "/tmp/out.dat";
    QTest::newRow("has one") << "/tmp/out.txt"
                             << "dat"
                             << "/tmp/out.txt";
    QTest::newRow("dot in folder only") << "/tmp/a.b/out"
                                        << "lg2"
                                        << "/tmp/a.b/out.lg2";
    QTest::newRow("no default") << "/tmp/out"
                                << ""
                                << "/tmp/out";
}

void tst_FileDialogs::defaultExt()
{
    QFETCH(QString, path);
    QFETCH(QString, ext);
    QFETCH(QString, expected);
    QCOMPARE(WithDefaultExt(path, ext), expected);
}

void tst_FileDialogs::scriptedOpen()
{
    ScriptedFileDialogs dialogs;
    dialogs.Choose(QStringLiteral("/data/day1"));
    TOpenDialog dlg;
    dlg.Title = QStringLiteral("Open File");
    dlg.Filter = QStringLiteral("Brenmoor Log Files (*.lg2)|*.lg2");
    dlg.DefaultExt = QStringLiteral("lg2");
    dlg.FileName = QStringLiteral("/data/old.lg2");
    QVERIFY(dlg.Execute());
    QCOMPARE(dlg.FileName, QStringLiteral("/data/day1.lg2"));
    QCOMPARE(dialogs.Requests().size(), 1);
    const TFileDialogRequest &r = dialogs.Requests()[0];
    QCOMPARE(r.Kind, TFileDialogRequest::Kind::Open);
    QCOMPARE(r.Title, QStringLiteral("Open File"));
    QCOMPARE(r.Filter, dlg.Filter);
    QCOMPARE(r.DefaultExt, QStringLiteral("lg2"));
    QCOMPARE(r.InitialName, QStringLiteral("/data/old.lg2"));
    QVERIFY(r.MustExist);
}

void tst_FileDialogs::scriptedCancelKeepsName()
{
    ScriptedFileDialogs dialogs;
    dialogs.Cancel();
    TSaveDialog dlg;
    dlg.FileName = QStringLiteral("/data/keep.dat");
    QVERIFY(!dlg.Execute());
    QCOMPARE(dlg.FileName, QStringLiteral("/data/keep.dat"));
    QVERIFY(dialogs.Done());
}

void tst_FileDialogs::scriptedSave()
{
    ScriptedFileDialogs dialogs;
    dialogs.Choose(QStringLiteral("/data/trace.txt"));
    TSaveDialog dlg;
    dlg.DefaultExt = QStringLiteral("dat");
    QVERIFY(dlg.Execute());
    QCOMPARE(dlg.FileName, QStringLiteral("/data/trace.txt"));
    QCOMPARE(dialogs.Requests()[0].Kind, TFileDialogRequest::Kind::Save);
    QVERIFY(!dialogs.Requests()[0].OverwritePrompt);
}

void tst_FileDialogs::realOpenDialog()
{
    TestFiles files;
    const QString log = files.Write(QStringLiteral("day.lg2"), "S\r\n");
    DialogSeen seen;
    AnswerNextDialog(&seen, log);
    TOpenDialog dlg;
    dlg.Title = QStringLiteral("Open File");
    dlg.Filter = QStringLiteral("Brenmoor Log Files (*.lg2)|*.lg2|All files (*.*)|*.*");
    dlg.DefaultExt = QStringLiteral("lg2");
    QVERIFY(dlg.Execute());
    QCOMPARE(dlg.FileName, log);
    QCOMPARE(seen.title, QStringLiteral("Open File"));
    QCOMPARE(seen.filters, (QStringList{"Brenmoor Log Files (*.lg2)", "All files (*)"}));
    QCOMPARE(seen.mode, QFileDialog::ExistingFile);
    QCOMPARE(seen.accept, QFileDialog::AcceptOpen);
}

void tst_FileDialogs::realSaveDialogAddsExt()
{
    TestFiles files;
    DialogSeen seen;
    AnswerNextDialog(&seen, files.Path(QStringLiteral("trace")));
    TSaveDialog dlg;
    dlg.Filter = QStringLiteral("Data file (*.dat)|*.dat");
    dlg.DefaultExt = QStringLiteral("dat");
    QVERIFY(dlg.Execute());
    QCOMPARE(dlg.FileName, files.Path(QStringLiteral("trace.dat")));
    QCOMPARE(seen.accept, QFileDialog::AcceptSave);
    QCOMPARE(seen.title, QStringLiteral("Save As"));
    QVERIFY(!seen.confirmOverwrite);
}

void tst_FileDialogs::realDialogCancelled()
{
    DialogSeen seen;
    AnswerNextDialog(&seen, QString());
    TOpenDialog dlg;
    dlg.FileName = QStringLiteral("before.lg2");
    QVERIFY(!dlg.Execute());
    QCOMPARE(dlg.FileName, QStringLiteral("before.lg2"));
}

QTEST_MAIN(tst_FileDialogs)
#include "tst_FileDialogs.moc"
