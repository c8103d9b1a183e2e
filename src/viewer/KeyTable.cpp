#include "KeyTable.h"

#include <QStringList>

namespace {
constexpr Qt::KeyboardModifiers Any = Qt::KeyboardModifierMask;
constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
// Shift for capitals and for ? (Shift+/ on most layouts); the keypad's keys as the others.
constexpr Qt::KeyboardModifiers ShiftOrKeypad = Qt::ShiftModifier | Qt::KeypadModifier;
constexpr Qt::KeyboardModifiers NotCtrl = Qt::KeyboardModifierMask & ~Qt::KeyboardModifiers(Qt::ControlModifier);
using C = TKeyCommand;

std::vector<TKeyBinding> MakeTable()
{
    std::vector<TKeyBinding> t = {
        {C::CursorLeft, 0, Qt::Key_Left, None, Any, "Left"},
        {C::CursorRight, 0, Qt::Key_Right, None, Any, "Right"},
        {C::CursorPageLeft, 0, Qt::Key_PageUp, None, Any, "Page Up"},
        {C::CursorPageRight, 0, Qt::Key_PageDown, None, Any, "Page Down"},
        // Ctrl wins over Shift: Ctrl+Shift+Down steps an event.
        {C::PriorEvent, 0, Qt::Key_Up, Qt::ControlModifier, Any, "Ctrl+Up"},
        {C::NextEvent, 0, Qt::Key_Down, Qt::ControlModifier, Any, "Ctrl+Down"},
        {C::PriorFish, 0, Qt::Key_Up, Qt::ShiftModifier, NotCtrl, "Shift+Up"},
        {C::NextFish, 0, Qt::Key_Down, Qt::ShiftModifier, NotCtrl, "Shift+Down"},
        {C::FirstRecord, 0, Qt::Key_Home, None, Any, "Home"},
        {C::LastRecord, 0, Qt::Key_End, None, Any, "End"},
        {C::ZoomIn, 0, Qt::Key_Plus, None, Any, "+"},
        {C::ZoomIn, 0, Qt::Key_Equal, None, Any, nullptr},
        {C::ZoomOut, 0, Qt::Key_Minus, None, Any, "-"},
        {C::ZoomReset, 0, Qt::Key_0, None, Any, "0"},
        {C::ReviewMode, 0, Qt::Key_R, None, ShiftOrKeypad, "R"},
        {C::VerdictUp, 0, Qt::Key_U, None, ShiftOrKeypad, "U"},
        {C::VerdictDown, 0, Qt::Key_D, None, ShiftOrKeypad, "D"},
        {C::VerdictNotFish, 0, Qt::Key_N, None, ShiftOrKeypad, "N"},
        {C::VerdictUnsure, 0, Qt::Key_Question, None, ShiftOrKeypad, "?"},
        {C::VerdictClear, 0, Qt::Key_Delete, None, ShiftOrKeypad, "Delete"},
        {C::TakeSuggestion, 0, Qt::Key_Return, None, Qt::KeypadModifier, "Enter"},
        {C::TakeSuggestion, 0, Qt::Key_Enter, Qt::KeypadModifier, None, nullptr},
        {C::UndoVerdict, 0, Qt::Key_Z, Qt::ControlModifier, Qt::KeypadModifier, "Ctrl+Z"},
        {C::RedoVerdict, 0, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, Qt::KeypadModifier, "Ctrl+Shift+Z"},
        {C::PicturePrior, 0, Qt::Key_BracketLeft, None, ShiftOrKeypad, "["},
        {C::PictureNext, 0, Qt::Key_BracketRight, None, ShiftOrKeypad, "]"},
        {C::PicturePlay, 0, Qt::Key_Space, None, ShiftOrKeypad, "Space"},
    };
    static const char *const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int n = 1; n <= 9; ++n)
        t.push_back({C::Species, n, Qt::Key_0 + n, None, ShiftOrKeypad, digits[n - 1]});
    return t;
}

// "A, B: what they do"
QString HelpLine(std::initializer_list<TKeyCommand> commands, const char *does)
{
    QStringList keys;
    for (TKeyCommand c : commands)
        keys << KeyText(c);
    return keys.join(QStringLiteral(", ")) + QStringLiteral(": ") + QLatin1String(does) + QLatin1Char('\n');
}

const TKeyCommand Verdicts[] = {C::VerdictUp, C::VerdictDown, C::VerdictNotFish, C::VerdictUnsure, C::VerdictClear};

QStringList VerdictKeys()
{
    QStringList keys;
    for (TKeyCommand c : Verdicts)
        keys << KeyText(c);
    return keys;
}
} // namespace

const std::vector<TKeyBinding> &KeyTable()
{
    static const std::vector<TKeyBinding> table = MakeTable();
    return table;
}

const TKeyBinding *MatchKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    for (const TKeyBinding &b : KeyTable())
        if (b.Key == qtKey && (modifiers & b.Required) == b.Required && !(modifiers & ~(b.Required | b.Allowed)))
            return &b;
    return nullptr;
}

QKeySequence KeySequence(const TKeyBinding &binding)
{
    return QKeySequence(QKeyCombination(binding.Required, Qt::Key(binding.Key)));
}

const TKeyBinding &KeyOf(TKeyCommand command, int arg)
{
    for (const TKeyBinding &b : KeyTable())
        if (b.Command == command && b.Arg == arg)
            return b;
    // Every command has a row: the table above is the whole of the viewer's keys.
    Q_UNREACHABLE();
}

QString KeyText(TKeyCommand command, int arg)
{
    return QLatin1String(KeyOf(command, arg).Text);
}

QString KeysHelpText()
{
    return QStringLiteral("Keys act on the selected graphs (the tinted panels):\n")
           + HelpLine({C::CursorLeft, C::CursorRight}, "cursor by one sample")
           + HelpLine({C::CursorPageLeft, C::CursorPageRight}, "cursor by ten samples")
           + HelpLine({C::PriorEvent, C::NextEvent}, "previous, next event")
           + HelpLine({C::PriorFish, C::NextFish}, "previous, next fish")
           + HelpLine({C::FirstRecord, C::LastRecord}, "first, last record")
           + HelpLine({C::ZoomIn, C::ZoomOut}, "zoom the time axis in, out")
           + HelpLine({C::ZoomReset}, "back to 4 seconds per width")
           + QStringLiteral("%1: Review Mode on or off; %2 give verdicts in it (Help, Review Keys)\n")
                 .arg(KeyText(C::ReviewMode), VerdictKeys().join(QStringLiteral(", ")))
           + HelpLine({C::UndoVerdict, C::RedoVerdict}, "undo, redo a verdict")
           + HelpLine({C::PicturePrior, C::PictureNext}, "previous, next picture in the picture pane")
           + HelpLine({C::PicturePlay}, "play the pictures, or stop them")
           + QStringLiteral("%1 to %2: a species in Review Mode (the review panel's list)\n")
                 .arg(KeyText(C::Species, 1), KeyText(C::Species, 9))
           + QStringLiteral("Note field (View, Review Panel): letters go into the note; Enter or Escape keeps it and "
                            "gives the keys back to the graph\n")
           + QStringLiteral(
               "\n"
               "Mouse: a click moves the cursor and selects the graph; the wheel or a sideways swipe "
               "scrolls the time axis; Ctrl and the wheel zoom around the mouse; a log dropped on a graph "
               "opens in its dialog. Graph, Go to Record finds a record by number or by date and time.");
}

QString ReviewKeysHelpText()
{
    const char *const does[] = {"verdict Up", "verdict Down", "verdict Not fish", "verdict Unsure",
                                "clear the verdict"};
    QString text = QStringLiteral("Review keys, in Review Mode, for the current graph (the deeper tinted panel):\n");
    for (size_t i = 0; i < std::size(Verdicts); ++i)
        text += KeyText(Verdicts[i]) + QStringLiteral("  ") + QLatin1String(does[i]) + QLatin1Char('\n');
    text += KeyText(C::TakeSuggestion) + QStringLiteral("  the suggested verdict (Suggested: in the review panel)\n");
    return text
           + QStringLiteral("After a verdict the graph steps on to the next fish without one.\n"
                            "%1  Review Mode on or off\n"
                            "%2  undo your last verdict on the log, %3  redo it\n\n"
                            "Verdicts are kept in the log's review file (FILE.review.csv), each change also in its "
                            "history (FILE.review-history.csv).")
                 .arg(KeyText(C::ReviewMode), KeyText(C::UndoVerdict), KeyText(C::RedoVerdict));
}

QString GraphKeysToolTip()
{
    return QStringLiteral("Verdict keys: %1 up, %2 down, %3 not fish, %4 unsure, %5 clears, in review mode (%6); "
                          "%7 undoes a verdict, %8 redoes it")
        .arg(KeyText(C::VerdictUp), KeyText(C::VerdictDown), KeyText(C::VerdictNotFish), KeyText(C::VerdictUnsure),
             KeyText(C::VerdictClear), KeyText(C::ReviewMode), KeyText(C::UndoVerdict), KeyText(C::RedoVerdict));
}

QString ReviewModeLabelText()
{
    return QStringLiteral("Review Mode: %1 give verdicts, %2 undoes")
        .arg(VerdictKeys().join(QLatin1Char(' ')), KeyText(C::UndoVerdict));
}

QString ReviewModeHintText()
{
    return QStringLiteral("Verdict keys work in Review Mode: press %1 (Review, Review Mode) first")
        .arg(KeyText(C::ReviewMode));
}

QString SpeciesKeysText()
{
    return QStringLiteral("Species (keys %1 to %2):").arg(KeyText(C::Species, 1), KeyText(C::Species, 9));
}

bool KeyRepeats(TKeyCommand command)
{
    using C = TKeyCommand;
    switch (command) {
    case C::ReviewMode:
    case C::VerdictUp:
    case C::VerdictDown:
    case C::VerdictNotFish:
    case C::VerdictUnsure:
    case C::VerdictClear:
    case C::PicturePlay:
    case C::Species:
        return false;
    default:
        return true;
    }
}
