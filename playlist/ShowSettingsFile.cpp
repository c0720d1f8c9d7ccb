/*
 * Reads and writes the show settings as one "key=value" line per setting, using the three keys
 * still, audio-device and volume. ParseShowSettings splits the text on '\n' and passes each line
 * to keyedLine. It sets a field only when its own value parser accepts the value. ShowSettingsText
 * rewrites an old file's text line by line: known keys take the current values where they first
 * stood, every other line is copied, and missing keys are appended. ReadShowSettingsFile returns
 * the raw text beside the parsed settings, so that text can later be passed back as oldText to
 * WriteShowSettingsFile.
 */
#include "ShowSettingsFile.h"

#include "AutoSaveLocation.h"
#include "Exception.h"
#include "ListFile.h"

#include <QList>

#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace {

constexpr QByteArrayView kStillKey = "still";
constexpr QByteArrayView kAudioDeviceKey = "audio-device";
constexpr QByteArrayView kVolumeKey = "volume";

struct KeyedLine {
    QByteArrayView key;
    QByteArrayView value;
};

// "key=value" with spaces around either kept out; a line without "=" has no key.
std::optional<KeyedLine> keyedLine(QByteArrayView line) {
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype equals = line.indexOf('=');
    // indexOf gives -1 for a line without '=' and 0 for one that starts with it, so both cases
    // give no key.
    if (equals <= 0) return std::nullopt;
    return KeyedLine{line.first(equals).trimmed(), line.sliced(equals + 1).trimmed()};
}

std::optional<double> stillValue(QByteArrayView text) {
    bool ok = false;
    const double seconds = text.toByteArray().toDouble(&ok);
    // A number that parses but is not finite is refused before the range check, and the setting
    // keeps its default.
    if (!ok || !std::isfinite(seconds) || !ShowSettings::StillSecondsAllowed(seconds)) return std::nullopt;
    return seconds;
}

std::optional<int> volumeValue(QByteArrayView text) {
    bool ok = false;
    const int volume = text.toByteArray().toInt(&ok);
    if (!ok || !ShowSettings::VolumeAllowed(volume)) return std::nullopt;
    return volume;
}

// A name with a line end would end the line that keeps it.
bool deviceNameFits(const std::string& name) { return name.find_first_of("\r\n") == std::string::npos; }

QByteArray valueText(const ShowSettings& settings, QByteArrayView key) {
    // With 'g' and 15 significant digits, 2.5 is written as "2.5" and 0.1 as "0.1", not as a long
    // binary expansion.
    if (key == kStillKey) return QByteArray::number(settings.stillSeconds, 'g', 15);
    if (key == kVolumeKey) return QByteArray::number(settings.volume);
    // Each key other than still and volume falls through to the device name; the only callers pass
    // one of the three keys.
    return QByteArray::fromStdString(settings.audioDevice);
}

}  // namespace

QByteArray ShowSettingsPathFor(const QByteArray& autoSavePath) {
    QByteArray path = autoSavePath;
    const qsizetype slash = path.lastIndexOf('/');
    // The match is case-sensitive, and ".INI" is dropped only when a name is left before it:
    // "/a/list.INI" becomes "/a/list.conf", but "/a/.INI" becomes "/a/.INI.conf".
    if (path.endsWith(".INI") && path.size() - 4 > slash + 1) path.chop(4);
    return path + ".conf";
}

QByteArray ShowSettingsPath() { return ShowSettingsPathFor(AutoSavePath()); }

ShowSettings ParseShowSettings(QByteArrayView text) {
    ShowSettings settings;
    // When a key appears twice, each accepted value overwrites the last, so the last valid one
    // wins.
    for (QByteArrayView line : text.toByteArray().split('\n')) {
        const auto keyed = keyedLine(line);
        if (!keyed) continue;
        if (keyed->key == kStillKey) {
            if (const auto seconds = stillValue(keyed->value)) settings.stillSeconds = *seconds;
        } else if (keyed->key == kVolumeKey) {
            if (const auto volume = volumeValue(keyed->value)) settings.volume = *volume;
        } else if (keyed->key == kAudioDeviceKey) {
            // The device name is taken with no check, so an empty value gives an empty name.
            settings.audioDevice = keyed->value.toByteArray().toStdString();
        }
    }
    return settings;
}

QByteArray ShowSettingsText(const ShowSettings& settings, QByteArrayView oldText) {
    const std::array<QByteArrayView, 3> keys{kStillKey, kAudioDeviceKey, kVolumeKey};
    std::array<bool, 3> written{};
    QByteArray text;
    QList<QByteArray> lines = oldText.toByteArray().split('\n');
    // For "a\nb\n" the split gives "a", "b" and "", so dropping the empty tail avoids writing an
    // extra blank line. Empty old text leaves no lines at all.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();  // the last line's end
    for (const QByteArray& line : lines) {
        const auto keyed = keyedLine(line);
        bool known = false;
        for (std::size_t i = 0; keyed && i < keys.size(); ++i) {
            if (keyed->key != keys[i]) continue;
            known = true;
            // A key given twice is written once, where it first stood.
            if (!std::exchange(written[i], true))
                text += keys[i].toByteArray() + '=' + valueText(settings, keys[i]) + '\n';
        }
        // A line is copied as it stood, with any '\r' kept, when it has no '=' or its key is not
        // one of the three. A repeated known key is marked known, so it is dropped here.
        if (!known) text += line + '\n';
    }
    // Keys the old text lacked are appended in this order: still, audio-device, volume.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!written[i]) text += keys[i].toByteArray() + '=' + valueText(settings, keys[i]) + '\n';
    }
    return text;
}

QByteArray UnreadSettingsMessage(const QByteArray& path) {
    return "設定ファイル " + path +
           " は起動時に読み込めなかったため、上書きせずに残します（指定された設定はこの回だけ使います）";
}

ShowSettingsFile ReadShowSettingsFile(const QByteArray& path) {
    // A missing file gives the default settings and empty text; a path that is not a regular file,
    // or cannot be reached, raises the open error.
    switch (KindOfFile(path)) {
    case FileKind::Missing:
        return {};
    case FileKind::Other:
    case FileKind::Unreachable:
        throw Exception(OpenErrorMessage(path).toStdString());
    case FileKind::Regular:
        break;
    }
    ShowSettingsFile file;
    file.text = ReadListFile(path).text;
    file.settings = ParseShowSettings(file.text);
    return file;
}

void WriteShowSettingsFile(const QByteArray& path, const ShowSettings& settings, QByteArrayView oldText) {
    ShowSettings kept = settings;
    // The settings are copied so the caller's value is untouched. A name holding '\r' or '\n' is
    // written as empty instead.
    if (!deviceNameFits(kept.audioDevice)) kept.audioDevice.clear();
    SaveListText(path, ShowSettingsText(kept, oldText));
}
