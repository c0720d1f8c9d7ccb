#include "CharacterKey.h"

std::optional<char16_t> KeyPressCharacter(int key, Qt::KeyboardModifiers modifiers, QStringView text) {
    // With Alt or the logo key a key is a command for the menus or the window manager (Alt+Tab).
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
    switch (key) {
    case Qt::Key_Escape:
        return u'\x1b';
    case Qt::Key_Backspace:
        return u'\b';
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return u'\r';
    default:
        break;
    }
    // Qt gives printable keys their character's code point; keys that only move, edit or switch
    // (Tab, Delete, arrows, F-keys, modifiers, dead keys) have codes from Key_Escape up.
    if (key < Qt::Key_Space || key >= Qt::Key_Escape) return std::nullopt;
    if (modifiers & Qt::ControlModifier) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char16_t>(key - Qt::Key_A + 1);
        if (key == Qt::Key_Space) return u' ';
        return std::nullopt;
    }
    if (!text.isEmpty() && text.front() >= u' ' && text.front() != u'\x7f') return text.front().unicode();
    return key <= 0xFFFF ? static_cast<char16_t>(key) : u'?';
}
