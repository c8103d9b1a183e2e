// Help, User Guide: which copy of the guide is opened, and what the user is told when
// there is none or nothing can show it.
#include "TestSupport.h"
#include "viewer/Main.h"
#include "viewer/UserGuide.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

namespace {
bool Touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("<html></html>") > 0;
}
} // namespace

class tst_UserGuide : public QObject {
    Q_OBJECT
    QList<QUrl> FOpened;
    bool FOpenerResult = true;
    TUserGuide::TOpener FPrevious;

private slots:
    void init()
    {
        FOpened.clear();
        FOpenerResult = true;
        FPrevious = TUserGuide::SetOpener([this](const QUrl &url) {
            FOpened << url;
            return FOpenerResult;
        });
    }
    void cleanup() { TUserGuide::SetOpener(FPrevious); }

    // Laid out as installed (bin beside share) and as built (build/src/app beside build/docs).
    void findsTheGuide_data()
    {
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        const QString installed = QStringLiteral("usr/share/doc/varlune/user-guide.html");
        const QString built = QStringLiteral("build/docs/user-guide.html");
        QTest::newRow("installed") << "usr/bin" << QStringList{installed} << installed;
        QTest::newRow("build tree") << "build/src/app" << QStringList{built} << built;
        QTest::newRow("installed before build tree")
            << "x/bin" << QStringList{"x/share/doc/varlune/user-guide.html", "docs/user-guide.html"}
            << "x/share/doc/varlune/user-guide.html";
        QTest::newRow("none") << "usr/bin" << QStringList{} << QString();
        QTest::newRow("a folder of that name is no guide")
            << "usr/bin" << QStringList{"usr/share/doc/varlune/user-guide.html/"} << QString();
    }
    void findsTheGuide()
    {
        QFETCH(QString, appDir);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QDir dir(root.path());
        QVERIFY(dir.mkpath(appDir));
        for (const QString &p : present) {
            if (p.endsWith(QLatin1Char('/')))
                QVERIFY(dir.mkpath(p));
            else
                QVERIFY(Touch(dir.filePath(p)));
        }
        ScriptedResponder boxes;
        boxes.AllowAny();
        const bool opened = TUserGuide::Open(dir.filePath(appDir));
        QCOMPARE(opened, !expected.isEmpty());
        if (expected.isEmpty()) {
            QCOMPARE(FOpened.size(), 0);
            QCOMPARE(boxes.Boxes().size(), 1);
            QCOMPARE(boxes.Boxes().at(0).Kind, TMsgDlgType::Warning);
            // The box names where it looked, so the user can put the guide there.
            for (const QString &c : TUserGuide::Candidates(dir.filePath(appDir)))
                QVERIFY(boxes.Boxes().at(0).Text.contains(c));
        } else {
            QCOMPARE(FOpened, QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(dir.filePath(expected)))});
            QCOMPARE(boxes.Boxes().size(), 0);
        }
    }

    // A desktop without a browser: the program's own window shows the guide, with its
    // pictures, and a second request raises the same window.
    void nothingToShowIt()
    {
        QTemporaryDir root;
        QDir dir(root.path());
        const QString page = dir.filePath(QStringLiteral("share/doc/varlune/user-guide.html"));
        QDir().mkpath(QFileInfo(page).absolutePath());
        QFile f(page);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html><body><h1>Guide</h1><img src=\"images/a.png\"></body></html>");
        f.close();
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("share/doc/varlune/images"))));
        QVERIFY(picture.save(dir.filePath(QStringLiteral("share/doc/varlune/images/a.png"))));
        QVERIFY(dir.mkpath(QStringLiteral("bin")));
        FOpenerResult = false;
        ScriptedResponder boxes;
        QVERIFY(TUserGuide::Open(dir.filePath(QStringLiteral("bin"))));
        QCOMPARE(FOpened.size(), 1);
        QCOMPARE(boxes.Boxes().size(), 0);
        auto findWindows = [] {
            QList<QTextBrowser *> found;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QTextBrowser *>(w); b && b->objectName() == QLatin1String("frmUserGuide"))
                    found << b;
            return found;
        };
        QList<QTextBrowser *> windows = findWindows();
        QCOMPARE(windows.size(), 1);
        QTextBrowser *shown = windows.first();
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->source(), QUrl::fromLocalFile(page));
        QVERIFY(shown->toPlainText().contains(QStringLiteral("Guide")));
        // The picture was found beside the page.
        const QVariant img =
            shown->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("images/a.png")));
        QVERIFY(img.isValid());
        QVERIFY(TUserGuide::Open(dir.filePath(QStringLiteral("bin"))));
        QCOMPARE(findWindows().size(), 1);
        shown->close();
    }

    // The build made the page the program finds from its own folder, with its pictures.
    void buildTreeGuide()
    {
        const QString page = TUserGuide::Find(QStringLiteral(VARLUNE_APP_DIR));
        QVERIFY2(!page.isEmpty(), "no user guide beside the built program");
        QFile f(page);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
        auto it = img.globalMatch(html);
        int images = 0;
        for (; it.hasNext(); ++images) {
            const QString src = it.next().captured(1);
            QVERIFY2(QFileInfo(QFileInfo(page).dir().filePath(src)).size() > 0, qPrintable(src));
        }
        QVERIFY(images > 0);
    }

    // The menu item is in the Help menu and opens what Find finds.
    void menuItem()
    {
        TfMain w;
        QAction *item = w.FindMenuItem(QStringLiteral("menuHelpGuide"));
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("&User Guide"));
        QVERIFY(item->isEnabled());
        const QString page = TUserGuide::Find(QCoreApplication::applicationDirPath());
        ScriptedResponder boxes;
        boxes.AllowAny();
        boxes.AllowAny();
        item->trigger();
        if (page.isEmpty())
            QCOMPARE(boxes.Boxes().size(), 1);
        else
            QCOMPARE(FOpened, QList<QUrl>{QUrl::fromLocalFile(page)});
    }
};

QTEST_MAIN(tst_UserGuide)
#include "tst_UserGuide.moc"
