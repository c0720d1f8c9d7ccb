// Which key presses give the window's key-press handler a character, as the original platform
// decides it; during playback exactly these keys end the show.
#pragma once

#include <QStringView>
#include <Qt>

#include <optional>

// The character that a key press produces by itself, or none. Characters: letters, digits,
// punctuation, Space, Enter, Escape and Backspace, and Ctrl with a letter (its control
// character). None: Delete, Tab, Insert, Home/End, Page Up/Down, arrows, F-keys, modifier keys
// alone, and every key held with Alt or the logo key. The key code and the modifiers decide;
// `text`, what X11 attached, only tells which character a printable key typed (X11 gives
// Delete "\x7f", Tab "\t" and Alt+letter the letter, none of which is a character here).
std::optional<char16_t> KeyPressCharacter(int key, Qt::KeyboardModifiers modifiers, QStringView text);
