#include "platform/FileName.h"
#include <QTest>

class tst_FileName : public QObject {
    Q_OBJECT
private slots:
    void bytesRoundTrip_data();
    void bytesRoundTrip();
};

void tst_FileName::bytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("river.lg2") << false << QStringLiteral("river.lg2");
    QTest::newRow("UTF-8") << QByteArray("r\xC3\xB6.lg2") << false << QString::fromUtf8("r\xC3\xB6.lg2");
    QTest::newRow("a byte that is not UTF-8") << QByteArray("bad\xFFname") << true << QStringLiteral("bad\\xFFname");
    QTest::newRow("a cut sequence") << QByteArray("a\xE2\x82") << true << QStringLiteral("a\\xE2\\x82");
    // Beyond U+FFFF the second half of the pair lies where kept bytes are kept: U+238E3 is
    // D84E DCE3, which must stay the character, not turn into the byte E3.
    QTest::newRow("beyond U+FFFF") << QByteArray("\xF0\xA3\xA3\xA3.lg2") << false
                                   << QString::fromUtf8("\xF0\xA3\xA3\xA3.lg2");
    // Not UTF-8 though shaped like it: each byte kept, never taken as a character (an
    // overlong "/" must not become a path separator or U+FFFD).
    QTest::newRow("overlong slash, 3 bytes") << QByteArray("a\xE0\x80\xAF") << true << QStringLiteral("a\\xE0\\x80\\xAF");
    QTest::newRow("overlong, 4 bytes") << QByteArray("\xF0\x80\x80\xAF") << true
                                       << QStringLiteral("\\xF0\\x80\\x80\\xAF");
    QTest::newRow("a surrogate") << QByteArray("\xED\xA0\x80") << true << QStringLiteral("\\xED\\xA0\\x80");
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << true
                                   << QStringLiteral("\\xF4\\x90\\x80\\x80");
    QTest::newRow("beyond U+FFFF, then a kept byte")
        << QByteArray("\xF0\xA3\xA3\xA3\xA3x") << true << QString::fromUtf8("\xF0\xA3\xA3\xA3") + "\\xA3x";
}

void tst_FileName::bytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, kept);
    QFETCH(QString, shown);
    const QString name = FileNameFromBytes(bytes.constData(), bytes.size());
    QCOMPARE(FileNameBytes(name), bytes);
    QCOMPARE(HasKeptBytes(name), kept);
    QCOMPARE(FileNameText(name), shown);
}

QTEST_GUILESS_MAIN(tst_FileName)
#include "tst_FileName.moc"
