#include "capture/FormatDialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

// A device with two formats: one lists rates per size, the other lists none.
class tst_FormatDialog : public QObject {
    Q_OBJECT

    static QList<TPixelFormatOption> Device()
    {
        TPixelFormatOption mjpg{0x47504a4d, "Motion-JPEG (MJPG)", {}};
        mjpg.Sizes = {{640, 480, {{1, 30}, {1, 15}}}, {1280, 720, {{1, 10}}}};
        TPixelFormatOption yuyv{0x56595559, "YUYV 4:2:2 (YUYV)", {{320, 240, {}}}};
        return {mjpg, yuyv};
    }

    template <class T> static T *Child(QDialog &dlg, const char *name)
    {
        T *w = dlg.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }

private slots:
    void opensAtTheCurrentFormat()
    {
        TFormatDialog dlg(Device(), {0x47504a4d, 1280, 720, {1, 10}});
        QCOMPARE(Child<QComboBox>(dlg, "cmbbxFormat")->currentIndex(), 0);
        QCOMPARE(Child<QComboBox>(dlg, "cmbbxSize")->currentText(), QStringLiteral("1280 x 720"));
        QCOMPARE(Child<QComboBox>(dlg, "cmbbxRate")->currentText(), QStringLiteral("10 frames per second"));
        QCOMPARE(dlg.Choice(), (TFormatChoice{0x47504a4d, 1280, 720, {1, 10}}));
    }

    void choiceFollowsTheControls()
    {
        TFormatDialog dlg(Device(), {0x47504a4d, 640, 480, {1, 30}});
        auto *size = Child<QComboBox>(dlg, "cmbbxSize");
        auto *rate = Child<QComboBox>(dlg, "cmbbxRate");
        QCOMPARE(rate->count(), 2);
        rate->setCurrentIndex(1);
        QCOMPARE(dlg.Choice(), (TFormatChoice{0x47504a4d, 640, 480, {1, 15}}));
        size->setCurrentIndex(1);
        QCOMPARE(rate->count(), 1); // the rates of the new size
        QCOMPARE(dlg.Choice(), (TFormatChoice{0x47504a4d, 1280, 720, {1, 10}}));

        Child<QComboBox>(dlg, "cmbbxFormat")->setCurrentIndex(1);
        QCOMPARE(size->count(), 1);
        QCOMPARE(size->currentText(), QStringLiteral("320 x 240"));
        QVERIFY(!rate->isEnabled());
        QCOMPARE(dlg.Choice(), (TFormatChoice{0x56595559, 320, 240, {}}));
        QVERIFY(Child<QPushButton>(dlg, "bbtnOK")->isEnabled());
    }

    void nothingToChoose()
    {
        TFormatDialog dlg({}, {});
        QVERIFY(!Child<QPushButton>(dlg, "bbtnOK")->isEnabled());
        QCOMPARE(dlg.Choice(), TFormatChoice());
    }
};

QTEST_MAIN(tst_FormatDialog)
#include "tst_FormatDialog.moc"
