// The ways the program speaks to the user: the error message box, the plain message dialog
// and the yes/no question.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <string>

// The error's text as the box shows it: a "." is added when the message is not empty and its
// last byte sorts after "." (so a message ending in a multi-byte character gets one too).
QString ErrorBoxText(const std::string& message);

// The boxes stand centred where the user or the audience is looking, placed with the size they
// finally have: while a show stands, on the output that shows it; else on the screen that holds
// most of the main window; without a window of ours, on the output of a show that another start
// of the program gives, else on the primary screen.

// The area of the output that shows the show while one stands, an empty value once it has ended.
void SetShowArea(std::optional<QRect> area);

// A run that nobody may attend (a start with --play): from then on no box waits for a person.
// Every box closes itself after kPlaybackErrorSeconds, as an unplayable item's box does (a key,
// a click on it or its button closes it sooner), a question then takes its default answer, and
// each box's text also goes to standard error, where a kiosk's log keeps it.
void SetUnattended(bool unattended);
bool Unattended();

// Critical icon, one OK button, caption = the application's title. Modal; the user closes it.
void ShowErrorBox(const std::string& message);

// The error box of an item that cannot be played during full-screen playback: the error's
// text and the item's path. The cursor shows while it is open; it closes itself after
// kPlaybackErrorSeconds, or sooner on a key, a click on it, or OK, so an unattended show goes on.
inline constexpr int kPlaybackErrorSeconds = 5;
void ShowPlaybackErrorBox(const std::string& message, const QByteArray& path);
QString PlaybackErrorText(const std::string& message, const QByteArray& path);
// The same box with a text of its own (an error that concerns no one item).
void ShowPlaybackErrorText(const QString& text);

// No icon, one "OK" button, caption = the application's title.
void ShowMessage(const QString& text);

class QWidget;

// A question with the question icon and the buttons "はい(Y)" and "いいえ(N)"; "いいえ" is the
// default, and Escape answers it. Caption: the one given, else the application's title.
// True for "はい".
bool AskYesNo(QWidget* parent, const QString& text, const QString& caption = QString());

// Tests stand in for the boxes here and see them instead of the screen (see Replaceable.h);
// an empty function shows them again.
enum class MessageKind { Error, PlaybackError, Plain };
using MessageSink = std::function<void(MessageKind kind, const QString& caption, const QString& text)>;
void SetMessageSink(MessageSink sink);
// Tests answer the questions here; an empty function shows them again.
using QuestionSink = std::function<bool(const QString& caption, const QString& text)>;
void SetQuestionSink(QuestionSink sink);

// Readable text for bytes that should be UTF-8: invalid bytes stay visible as \xNN.
QString DisplayText(const std::string& bytes);
