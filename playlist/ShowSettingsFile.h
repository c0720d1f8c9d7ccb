// The settings file: the picture time, the sound device and the volume kept between runs, in
// zukineo.conf beside the auto-save playlist file (whose format stays as it is). One "key=value"
// line each; lines the program does not know are kept as they stand when it writes the file.
#pragma once

#include "ShowSettings.h"

#include <QByteArray>
#include <QByteArrayView>

// The auto-save file's path with its ".INI" replaced by ".conf" (appended when it has none), so
// that each copy of the program with a list of its own has settings of its own.
QByteArray ShowSettingsPathFor(const QByteArray& autoSavePath);
QByteArray ShowSettingsPath();

// The settings that a file's text holds. A line without a known key, and a value the show cannot
// take, leave that setting at its default.
ShowSettings ParseShowSettings(QByteArrayView text);

// The text to write: the known keys with the settings' values, in place where the old text had
// them, then those it lacked; every other line of the old text as it stood.
QByteArray ShowSettingsText(const ShowSettings& settings, QByteArrayView oldText);

// What a start reads: the file's text and its settings. A missing file gives the defaults; a
// file that exists but cannot be read raises the open error ("ファイル %s は開けません").
struct ShowSettingsFile {
    ShowSettings settings;
    QByteArray text;
};
ShowSettingsFile ReadShowSettingsFile(const QByteArray& path);

// Why the start options are not kept: the settings file existed but could not be read at start-up.
QByteArray UnreadSettingsMessage(const QByteArray& path);

// Writes the settings with the list files' safe save: the old file stays until the new one is
// complete. Raises the create and write errors.
void WriteShowSettingsFile(const QByteArray& path, const ShowSettings& settings, QByteArrayView oldText);
