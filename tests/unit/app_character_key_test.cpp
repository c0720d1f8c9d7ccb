// Which key presses produce a character, and so end playback: decided from the key and its
// modifiers, with the text that X11 attaches (given here as X11 gives it) used only for the
// character itself.
#include "CharacterKey.h"

#include <gtest/gtest.h>

#include <QString>

// Each row gives a key, its modifiers and the text X11 attaches, and expects either the one UTF-16
// unit that ends playback or nullopt. The text alone decides nothing: "a printable key without
// text" still yields 'Q' from the key code, while Alt+x, logo key+d and Ctrl+7 carry text yet
// yield nothing, and key 0 with an input method's text yields nothing either.
TEST(KeyPressCharacter, CharacterKeysEndPlaybackTheOthersDoNot) {
    // A short alias so each row stays on one line.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;  // what X11 attaches
        // nullopt means the press leaves playback running; a value is the exact unit expected, so
        // Ctrl+c must give the control code 0x03 that X11 attaches, not 'c'.
        std::optional<char16_t> character;
    } cases[] = {
        // Characters.
        {"a", Qt::Key_A, none, QStringLiteral("a"), u'a'},
        {"Shift+a", Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), u'A'},
        {"7", Qt::Key_7, none, QStringLiteral("7"), u'7'},
        {"keypad 7", Qt::Key_7, Qt::KeypadModifier, QStringLiteral("7"), u'7'},
        {"comma", Qt::Key_Comma, none, QStringLiteral(","), u','},
        {"Shift+1", Qt::Key_Exclam, Qt::ShiftModifier, QStringLiteral("!"), u'!'},
        {"Space", Qt::Key_Space, none, QStringLiteral(" "), u' '},
        {"Enter", Qt::Key_Return, none, QStringLiteral("\r"), u'\r'},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("\r"), u'\r'},
        {"Escape", Qt::Key_Escape, none, QStringLiteral("\x1b"), u'\x1b'},
        {"Backspace", Qt::Key_Backspace, none, QStringLiteral("\b"), u'\b'},
        {"Ctrl+c", Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"), u'\x03'},
        {"Ctrl+Shift+z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("\x1a"), u'\x1a'},
        {"a letter of another script", 0x0416, none, QString(QChar(0x0436)), u'\x0436'},
        {"a printable key without text", Qt::Key_Q, none, QString(), u'Q'},
        // No character.
        {"Delete", Qt::Key_Delete, none, QStringLiteral("\x7f"), std::nullopt},
        {"Tab", Qt::Key_Tab, none, QStringLiteral("\t"), std::nullopt},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, QString(), std::nullopt},
        {"Insert", Qt::Key_Insert, none, QString(), std::nullopt},
        {"Home", Qt::Key_Home, none, QString(), std::nullopt},
        {"End", Qt::Key_End, none, QString(), std::nullopt},
        {"Page Up", Qt::Key_PageUp, none, QString(), std::nullopt},
        {"Page Down", Qt::Key_PageDown, none, QString(), std::nullopt},
        {"Left", Qt::Key_Left, none, QString(), std::nullopt},
        {"keypad Down without NumLock", Qt::Key_Down, Qt::KeypadModifier, QString(), std::nullopt},
        {"F5", Qt::Key_F5, none, QString(), std::nullopt},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, QString(), std::nullopt},
        {"Ctrl alone", Qt::Key_Control, Qt::ControlModifier, QString(), std::nullopt},
        {"Alt alone", Qt::Key_Alt, Qt::AltModifier, QString(), std::nullopt},
        {"Alt+x", Qt::Key_X, Qt::AltModifier, QStringLiteral("x"), std::nullopt},
        {"Alt+Tab", Qt::Key_Tab, Qt::AltModifier, QStringLiteral("\t"), std::nullopt},
        {"Alt+Enter", Qt::Key_Return, Qt::AltModifier, QStringLiteral("\r"), std::nullopt},
        {"Alt+Escape", Qt::Key_Escape, Qt::AltModifier, QStringLiteral("\x1b"), std::nullopt},
        {"Ctrl+Alt+Delete", Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, QString(), std::nullopt},
        {"logo key+d", Qt::Key_D, Qt::MetaModifier, QStringLiteral("d"), std::nullopt},
        {"Ctrl+7", Qt::Key_7, Qt::ControlModifier, QStringLiteral("7"), std::nullopt},
        {"a dead key", Qt::Key_Dead_Acute, none, QString(), std::nullopt},
        {"an unknown key", Qt::Key_unknown, none, QString(), std::nullopt},
        {"no key (an input method's text)", 0, none, QStringLiteral("あ"), std::nullopt},
    };
    for (const auto& c : cases) {
        // Each row is checked on its own with just these three inputs, so no row depends on an
        // earlier one.
        const auto character = KeyPressCharacter(c.key, c.modifiers, c.text);
        // The row's name is streamed into the failure message, so a failing row shows which key
        // broke.
        EXPECT_EQ(character, c.character) << c.name;
    }
}
