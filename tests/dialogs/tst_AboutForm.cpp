#include "dialogs/AboutForm.h"
#include "platform/VersionInfo.h"
#include "viewer/Main.h"

#include "TestSupport.h"
#include "support/ViewerFixture.h"

#include <QDate>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(std::optional<TVersionInfo>)

namespace {
// Activation as the window system sends it; the event lives on the stack, as sendEvent keeps no ownership.
void Activate(QWidget *w)
{
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
}

TVersionInfo Record(std::array<std::uint16_t, 4> product, std::array<std::uint16_t, 4> file,
                    const QList<QPair<QString, QString>> &strings,
                    const QString &block = QString::fromLatin1(VersionStringBlock))
{
    TVersionInfo info;
    TFixedFileInfo fixed;
    for (int i = 0; i < 4; ++i) {
        fixed.ProductVersion[i] = product[size_t(i)];
        fixed.FileVersion[i] = file[size_t(i)];
    }
    fixed.FileDate = 0x1234;
    info.Fixed = fixed;
    for (const auto &s : strings)
        info.Strings.append({block + s.first, s.second});
    return info;
}

const QList<QPair<QString, QString>> Full = {
    {QStringLiteral("FileDescription"), QStringLiteral("Counter tool")},
    {QStringLiteral("ReleaseDate"), QStringLiteral("01/02/03")},
    {QStringLiteral("Comments"), QStringLiteral("Made for the river")},
    {QStringLiteral("CompanyName"), QStringLiteral("Somebody")},
};

struct SourceScope {
    TVersionInfoSource previous;
    explicit SourceScope(std::optional<TVersionInfo> info) : previous(SetVersionInfoSource([info] { return info; })) {}
    ~SourceScope() { SetVersionInfoSource(previous); }
};

QString Text(TfrmAbout &box, const char *label)
{
    return Child<QLabel>(&box, label)->text();
}
} // namespace

class tst_AboutForm : public QObject {
    Q_OBJECT
private slots:
    void labels_data();
    void labels();
    void compiledRecord();
    void rereadAtEveryActivation();
    void releasedWhenClosed_data();
    void releasedWhenClosed();
    void aboutFromMainWindow();
    void changeLog();
};

void tst_AboutForm::labels_data()
{
    QTest::addColumn<std::optional<TVersionInfo>>("info");
    QTest::addColumn<QStringList>("shown"); // product, version, build, released, comments
    QTest::newRow("no version record") << std::optional<TVersionInfo>()
                                       << QStringList{QString(), QStringLiteral("Version 0.0.0"),
                                                      QStringLiteral("Build 0"), QStringLiteral("Released "),
                                                      QString()};
    QTest::newRow("2.10.300 build 4000, another file version")
        << std::optional<TVersionInfo>(Record({2, 10, 300, 4000}, {7, 7, 7, 7}, Full))
        << QStringList{QStringLiteral("Counter tool"), QStringLiteral("Version 2.10.300"), QStringLiteral("Build 4000"),
                       QStringLiteral("Released 01/02/03"), QStringLiteral("Made for the river")};
    QTest::newRow("1.8.3 build 25, empty comments")
        << std::optional<TVersionInfo>(Record({1, 8, 3, 25}, {1, 8, 3, 25},
                                              {{QStringLiteral("FileDescription"), QStringLiteral("Counter tool")},
                                               {QStringLiteral("Comments"), QString()}}))
        << QStringList{QStringLiteral("Counter tool"), QStringLiteral("Version 1.8.3"), QStringLiteral("Build 25"),
                       QStringLiteral("Released "), QString()};
    QTest::newRow("strings of another language")
        << std::optional<TVersionInfo>(
               Record({3, 1, 4, 1}, {3, 1, 4, 1}, Full, QStringLiteral("\\StringFileInfo\\040904E4\\")))
        << QStringList{QString(), QStringLiteral("Version 3.1.4"), QStringLiteral("Build 1"),
                       QStringLiteral("Released "), QString()};
}

void tst_AboutForm::labels()
{
    QFETCH(std::optional<TVersionInfo>, info);
    QFETCH(QStringList, shown);
    SourceScope scope(info);
    auto *box = new TfrmAbout;
    QSignalSpy gone(box, &QObject::destroyed);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    Activate(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("About"));
    QCOMPARE((QStringList{Text(*box, "labProduct"), Text(*box, "labVersion"), Text(*box, "labBuild"),
                          Text(*box, "labReleased"), Text(*box, "labComments")}),
             shown);
    QCOMPARE(box->FixedInfo().FileDate, std::uint64_t(0));
    QStringList sorted = box->VersionStrings();
    sorted.sort();
    QCOMPARE(box->VersionStrings(), sorted);
    QVERIFY(!Child<QLabel>(box, "ProgramIcon")->pixmap().isNull());
    box->accept();
    QVERIFY(gone.wait(2000));
}

void tst_AboutForm::compiledRecord()
{
    TfrmAbout *box = new TfrmAbout;
    box->FormActivate();
    const QStringList v = QStringLiteral(VARLUNE_VERSION).split(QLatin1Char('.'));
    QCOMPARE(Text(*box, "labVersion"), QStringLiteral("Version ") + v.join(QLatin1Char('.')));
    QCOMPARE(Text(*box, "labReleased"), QStringLiteral("Released " VARLUNE_RELEASE_DATE));
    QVERIFY(!Text(*box, "labProduct").isEmpty());
    // The eleven strings, every one found.
    QCOMPARE(box->VersionStrings().size(), 11);
    QCOMPARE(box->VersionString(QStringLiteral("ProductVersion")), QStringLiteral(VARLUNE_VERSION));
    QCOMPARE(ProgramVersionText(), QStringLiteral("Brenmoor Varlune " VARLUNE_VERSION));
    delete box;
}

void tst_AboutForm::rereadAtEveryActivation()
{
    auto *box = new TfrmAbout;
    {
        SourceScope a(Record({1, 2, 3, 4}, {1, 2, 3, 4}, Full));
        Activate(box);
    }
    QCOMPARE(Text(*box, "labVersion"), QStringLiteral("Version 1.2.3"));
    {
        SourceScope b(Record({5, 6, 7, 8}, {5, 6, 7, 8}, {}));
        Activate(box);
    }
    QCOMPARE(Text(*box, "labVersion"), QStringLiteral("Version 5.6.7"));
    QCOMPARE(Text(*box, "labProduct"), QString());
    {
        // Without a record the strings go, the numbers of the last reading stay.
        SourceScope none{std::optional<TVersionInfo>()};
        Activate(box);
    }
    QCOMPARE(Text(*box, "labBuild"), QStringLiteral("Build 8"));
    QVERIFY(box->VersionStrings().isEmpty());
    delete box;
}

void tst_AboutForm::releasedWhenClosed_data()
{
    QTest::addColumn<bool>("withOwner");
    QTest::addColumn<bool>("callerDeletes");
    QTest::newRow("owned, left to itself") << true << false;
    QTest::newRow("no owner, left to itself") << false << false;
    QTest::newRow("no owner, destroyed by the caller at once") << false << true;
}

void tst_AboutForm::releasedWhenClosed()
{
    QFETCH(bool, withOwner);
    QFETCH(bool, callerDeletes);
    QWidget owner;
    QPointer<TfrmAbout> box = new TfrmAbout(withOwner ? &owner : nullptr);
    auto run = OnNextModal([](QWidget *dlg) { Click(dlg, "OKButton"); });
    QCOMPARE(box->exec(), int(QDialog::Accepted));
    QVERIFY(run->Seen);
    QVERIFY(!run->LeftOpen);
    // Still there until the event loop has run: the caller may read it or destroy it.
    QVERIFY(box);
    if (callerDeletes)
        delete box.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!box);
    QVERIFY(owner.findChildren<QDialog *>().isEmpty());
}

void tst_AboutForm::aboutFromMainWindow()
{
    TfMain w;
    QAction *about = w.FindMenuItem(QStringLiteral("menuHelpAbout"));
    QVERIFY(about->isEnabled());
    QPointer<QWidget> seen;
    auto run = OnNextModal([&](QWidget *dlg) {
        seen = dlg;
        QVERIFY(dynamic_cast<TfrmAbout *>(dlg));
        QCOMPARE(dlg->parentWidget(), &w);
        QVERIFY(Child<QLabel>(dlg, "labVersion")->text().startsWith(QStringLiteral("Version ")));
        Click(dlg, "OKButton");
    });
    about->trigger();
    QVERIFY(run->Seen);
    QVERIFY(!run->LeftOpen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!seen);
    // Without a main window the box has no owner and frees itself as well.
    QPointer<QWidget> ownerless;
    run = OnNextModal([&](QWidget *dlg) {
        ownerless = dlg;
        QCOMPARE(dlg->parentWidget(), nullptr);
        Click(dlg, "OKButton");
    });
    TfrmAbout::ShowModal();
    QVERIFY(run->Seen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!ownerless);
}

void tst_AboutForm::changeLog()
{
    TfrmAbout box;
    QCOMPARE(Child<QPlainTextEdit>(&box, "memLog")->toPlainText(), TfrmAbout::ChangeLog());
    QVERIFY(Child<QPlainTextEdit>(&box, "memLog")->isReadOnly());
    // Entries: a heading, one line per change, an empty line; newest first. The newest is
    // this program's own version and release date, and no entry is newer than it.
    const QStringList entries = TfrmAbout::ChangeLog().split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    const QRegularExpression heading(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+) Released (\\d\\d/\\d\\d/\\d\\d)$"));
    QList<int> versions;
    QString newestDate;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QStringList lines = entries[i].split(QLatin1Char('\n'));
        const auto m = heading.match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first()));
        QVERIFY(lines.size() >= 2);
        versions << m.captured(1).toInt() * 10000 + m.captured(2).toInt() * 100 + m.captured(3).toInt();
        if (i == 0)
            newestDate = m.captured(4);
    }
    QVERIFY(!entries.isEmpty());
    for (qsizetype i = 1; i < versions.size(); ++i)
        QVERIFY(versions[i] < versions[i - 1]);
    const TFixedFileInfo fixed = ProgramVersionRecord().Fixed.value();
    const auto &v = fixed.ProductVersion;
    QCOMPARE(versions.first(), v[0] * 10000 + v[1] * 100 + v[2]);
    QString released;
    for (const auto &entry : ProgramVersionRecord().Strings)
        if (entry.first.endsWith(QLatin1String("ReleaseDate")))
            released = entry.second;
    const QDate date = QDate::fromString(released, Qt::ISODate);
    QVERIFY2(date.isValid(), qPrintable(released));
    QCOMPARE(newestDate, date.toString(QStringLiteral("dd/MM/yy")));
}

QTEST_MAIN(tst_AboutForm)
#include "tst_AboutForm.moc"
