// The viewer's one key table: which key press stands for which command, and the texts
// that name the keys.
#include "viewer/KeyTable.h"

#include <QSet>
#include <QTest>

Q_DECLARE_METATYPE(TKeyCommand)

class tst_KeyTable : public QObject {
    Q_OBJECT
private slots:
    void match_data();
    void match();
    void sequencesAreUnique();
    void texts_data();
    void texts();
};

void tst_KeyTable::match_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<TKeyCommand>("command");
    QTest::addColumn<int>("arg");
    const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier,
              keypad = Qt::KeypadModifier;
    using C = TKeyCommand;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << true << C::NextEvent << 0;
    QTest::newRow("Ctrl wins over Shift") << int(Qt::Key_Up) << (ctrl | shift) << true << C::PriorEvent << 0;
    QTest::newRow("Shift+Down") << int(Qt::Key_Down) << shift << true << C::NextFish << 0;
    QTest::newRow("Alt+Shift+Up is a fish step") << int(Qt::Key_Up) << (alt | shift) << true << C::PriorFish << 0;
    QTest::newRow("bare Up") << int(Qt::Key_Up) << 0 << false << C::NextEvent << 0;
    QTest::newRow("Alt+Up") << int(Qt::Key_Up) << alt << false << C::NextEvent << 0;
    QTest::newRow("Ctrl+Left moves the cursor") << int(Qt::Key_Left) << ctrl << true << C::CursorLeft << 0;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0 << true << C::CursorPageRight << 0;
    QTest::newRow("= zooms in as + does") << int(Qt::Key_Equal) << 0 << true << C::ZoomIn << 0;
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << keypad << true << C::ZoomOut << 0;
    QTest::newRow("0") << int(Qt::Key_0) << 0 << true << C::ZoomReset << 0;
    QTest::newRow("capital U") << int(Qt::Key_U) << shift << true << C::VerdictUp << 0;
    QTest::newRow("Ctrl+U is none") << int(Qt::Key_U) << ctrl << false << C::VerdictUp << 0;
    QTest::newRow("? with Shift") << int(Qt::Key_Question) << shift << true << C::VerdictUnsure << 0;
    QTest::newRow("keypad Delete") << int(Qt::Key_Delete) << keypad << true << C::VerdictClear << 0;
    QTest::newRow("Shift+R") << int(Qt::Key_R) << shift << true << C::ReviewMode << 0;
    QTest::newRow("Alt+R is none") << int(Qt::Key_R) << alt << false << C::ReviewMode << 0;
    QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << true << C::UndoVerdict << 0;
    QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << (ctrl | shift) << true << C::RedoVerdict << 0;
    QTest::newRow("Ctrl+Alt+Z is none") << int(Qt::Key_Z) << (ctrl | alt) << false << C::UndoVerdict << 0;
    QTest::newRow("bare Z is none") << int(Qt::Key_Z) << 0 << false << C::UndoVerdict << 0;
    QTest::newRow("[") << int(Qt::Key_BracketLeft) << 0 << true << C::PicturePrior << 0;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << true << C::PicturePlay << 0;
    QTest::newRow("7 is a species") << int(Qt::Key_7) << 0 << true << C::Species << 7;
    QTest::newRow("keypad 1") << int(Qt::Key_1) << keypad << true << C::Species << 1;
    QTest::newRow("Ctrl+1 is none") << int(Qt::Key_1) << ctrl << false << C::Species << 1;
    QTest::newRow("a letter of no key") << int(Qt::Key_Q) << 0 << false << C::Species << 0;
}

void tst_KeyTable::match()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(bool, matches);
    QFETCH(TKeyCommand, command);
    QFETCH(int, arg);
    const TKeyBinding *b = MatchKey(key, Qt::KeyboardModifiers(mods));
    QCOMPARE(b != nullptr, matches);
    if (b) {
        QCOMPARE(b->Command, command);
        QCOMPARE(b->Arg, arg);
    }
}

void tst_KeyTable::sequencesAreUnique()
{
    // Two actions of one window with one shortcut would take it from each other.
    QSet<QString> seen;
    for (const TKeyBinding &b : KeyTable()) {
        const QString keys = KeySequence(b).toString(QKeySequence::PortableText);
        QVERIFY2(!seen.contains(keys), qPrintable(keys));
        seen.insert(keys);
        // The shortcut is a press that matches its own binding.
        QCOMPARE(MatchKey(b.Key, b.Required), &b);
    }
    QCOMPARE(KeySequence(KeyOf(TKeyCommand::RedoVerdict)), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
}

void tst_KeyTable::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Help, Keys") << KeysHelpText()
                                << "Keys act on the selected graphs (the tinted panels):\n"
                                   "Left, Right: cursor by one sample\n"
                                   "Page Up, Page Down: cursor by ten samples\n"
                                   "Ctrl+Up, Ctrl+Down: previous, next event\n"
                                   "Shift+Up, Shift+Down: previous, next fish\n"
                                   "Home, End: first, last record\n"
                                   "+, -: zoom the time axis in, out\n"
                                   "0: back to 4 seconds per width\n"
                                   "R: Review Mode on or off; U, D, N, ?, Delete give verdicts in it (Help, Review "
                                   "Keys)\n"
                                   "Ctrl+Z, Ctrl+Shift+Z: undo, redo a verdict\n"
                                   "[, ]: previous, next picture in the picture pane\n"
                                   "Space: play the pictures, or stop them\n"
                                   "1 to 9: a species in Review Mode (the review panel's list)\n"
                                   "Note field (View, Review Panel): letters go into the note; Enter or Escape keeps "
                                   "it and gives the keys back to the graph\n"
                                   "\n"
                                   "Mouse: a click moves the cursor and selects the graph; the wheel or a sideways "
                                   "swipe scrolls the time axis; Ctrl and the wheel zoom around the mouse; a log "
                                   "dropped on a graph opens in its dialog. Graph, Go to Record finds a record by "
                                   "number or by date and time.";
    QTest::newRow("Help, Review Keys")
        << ReviewKeysHelpText()
        << "Review keys, in Review Mode, for the current graph (the deeper tinted panel):\n"
           "U  verdict Up\n"
           "D  verdict Down\n"
           "N  verdict Not fish\n"
           "?  verdict Unsure\n"
           "Delete  clear the verdict\n"
           "Enter  the suggested verdict (Suggested: in the review panel)\n"
           "After a verdict the graph steps on to the next fish without one.\n"
           "R  Review Mode on or off\n"
           "Ctrl+Z  undo your last verdict on the log, Ctrl+Shift+Z  redo it\n\n"
           "Verdicts are kept in the log's review file (FILE.review.csv), each change also in its "
           "history (FILE.review-history.csv).";
    QTest::newRow("graph tool tip") << GraphKeysToolTip()
                                    << "Verdict keys: U up, D down, N not fish, ? unsure, Delete clears, in review "
                                       "mode (R); Ctrl+Z undoes a verdict, Ctrl+Shift+Z redoes it";
    QTest::newRow("Review Mode label") << ReviewModeLabelText()
                                       << "Review Mode: U D N ? Delete give verdicts, Ctrl+Z undoes";
    QTest::newRow("hint") << ReviewModeHintText()
                          << "Verdict keys work in Review Mode: press R (Review, Review Mode) first";
    QTest::newRow("species") << SpeciesKeysText() << "Species (keys 1 to 9):";
}

void tst_KeyTable::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(tst_KeyTable)
#include "tst_KeyTable.moc"
