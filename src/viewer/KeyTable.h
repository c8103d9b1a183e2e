#pragma once

#include <QKeySequence>
#include <QString>
#include <vector>

// What a key of the viewer does.
enum class TKeyCommand {
    CursorLeft,
    CursorRight,
    CursorPageLeft,
    CursorPageRight,
    PriorEvent,
    NextEvent,
    PriorFish,
    NextFish,
    FirstRecord,
    LastRecord,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    ReviewMode,
    VerdictUp,
    VerdictDown,
    VerdictNotFish,
    VerdictUnsure,
    VerdictClear,
    TakeSuggestion,
    UndoVerdict,
    RedoVerdict,
    PicturePrior,
    PictureNext,
    PicturePlay,
    Species, // Arg: the species, 1 to 9
};

// One key of the viewer's one key table: the QAction shortcuts, the menus' shortcut texts,
// Help > Keys, the tool tips and the window's own key handling all read it.
struct TKeyBinding {
    TKeyCommand Command;
    int Arg;
    int Key;                          // a Qt key
    Qt::KeyboardModifiers Required;   // held for the key to count
    Qt::KeyboardModifiers Allowed;    // may be held as well; any other stops the match
    const char *Text;                 // the key as the help names it; null: an alias not named
};

// The table, in the order the help names the keys.
const std::vector<TKeyBinding> &KeyTable();
// The binding a key press stands for, or null.
const TKeyBinding *MatchKey(int qtKey, Qt::KeyboardModifiers modifiers);
// The key sequence of a binding, for its QAction.
QKeySequence KeySequence(const TKeyBinding &binding);
// The first binding of a command (with its argument), which its shortcut and texts use.
const TKeyBinding &KeyOf(TKeyCommand command, int arg = 0);
// Whether holding the key repeats the command: a held verdict, species or mode key acts once.
bool KeyRepeats(TKeyCommand command);
// The key of a command as the help names it: "Shift+Up", "Delete".
QString KeyText(TKeyCommand command, int arg = 0);

// The texts that name keys, all made from the table.
QString KeysHelpText();
QString ReviewKeysHelpText();
// The graph's tool tip.
QString GraphKeysToolTip();
// The status bar's label while Review Mode is on, and the hint given once outside it.
QString ReviewModeLabelText();
QString ReviewModeHintText();
// The review panel's "Species (keys 1 to 9):".
QString SpeciesKeysText();
