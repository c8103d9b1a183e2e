#include "capture/Videocap.h"
#include "logger/CameraForm.h"

#include <QMainWindow>
#include <QtTest>

class tst_CameraForm : public QObject {
    Q_OBJECT

private slots:
    void builtAsDesigned()
    {
        TfrmCamera form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Camera Output"));
        QCOMPARE(form.size(), QSize(259, 228));
        // A dialog border: the user cannot resize it.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        TVideoCap *cap = form.findChild<TVideoCap *>(QStringLiteral("VideoCap1"));
        QVERIFY(cap);
        QCOMPARE(cap, form.VideoCap1());
        QCOMPARE(cap->geometry(), QRect(0, 0, 259, 228));
        QCOMPARE(cap->DriverIndex(), -1);
        QVERIFY(!cap->DriverOpen());
        QVERIFY(!cap->VideoPreview());
        QVERIFY(!cap->VideoOverlay());
        QVERIFY(!cap->PreviewScaleToWindow());
        QCOMPARE(cap->PreviewRate(), quint16(5));
        QCOMPARE(cap->MicroSecPerFrame(), 33333);
        QCOMPARE(cap->FrameRate(), 30);
        QVERIFY(!cap->CaptureAudio());
        QCOMPARE(form.grab().toImage().pixel(130, 110), qRgb(0, 0, 0));
    }

    void centredOnItsOwner()
    {
        QMainWindow owner;
        owner.setGeometry(200, 150, 700, 500);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        TfrmCamera form(&owner);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint offset = form.frameGeometry().center() - owner.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    // The logger sizes the window to the camera's picture; the control follows.
    void clientSizeFollowsTheImage()
    {
        TfrmCamera form;
        form.SetClientWidth(320);
        form.SetClientHeight(240);
        QCOMPARE(form.size(), QSize(320, 240));
        QCOMPARE(form.VideoCap1()->geometry(), QRect(0, 0, 320, 240));
        QCOMPARE(form.minimumSize(), form.maximumSize());
    }

    void livePreviewInTheWindow()
    {
        qputenv("VARLUNE_TEST_CAMERA", "1");
        TfrmCamera form;
        TVideoCap *cap = form.VideoCap1();
        cap->SetDriverName(QStringLiteral("Varlune test pattern"));
        QVERIFY(cap->DriverIndex() >= 0);
        cap->SetVideoPreview(true);
        form.SetClientWidth(cap->ImageWidth());
        form.SetClientHeight(cap->ImageHeight());
        form.show();
        QTRY_VERIFY(cap->CurrentFrame()->Number >= 1);
        QCOMPARE(form.size(), QSize(320, 240));
        const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(shown.pixel(160, 100) != qRgb(0, 0, 0));
    }
};

QTEST_MAIN(tst_CameraForm)
#include "tst_CameraForm.moc"
