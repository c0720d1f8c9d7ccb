/*
 * Lists the sound devices an mpv core reports and picks the one a clip plays on. ListAudioDevices
 * starts a core of its own with no configuration, terminal or video output, and AudioDevicesOf
 * turns its "audio-device-list" node into name and description pairs. ChooseAudioDevice checks a
 * chosen name against such a list and falls back to "auto" when it is absent;
 * MissingAudioDeviceText words that fallback, and AudioDeviceListText lays a list out in two
 * columns.
 */
#include "AudioDevices.h"

#include "MediaFileCheck.h"
#include "MpvLibrary.h"
#include "TMediaPlayer.h"

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cstring>

namespace {
// The text of a node, or an empty one.
std::string textOf(const mpv_node& node) {
    return node.format == MPV_FORMAT_STRING && node.u.string != nullptr ? node.u.string : std::string();
}
}  // namespace

AudioDeviceChoice ChooseAudioDevice(const std::string& chosen, const std::vector<AudioDevice>& there) {
    // An empty choice and "auto" both mean the default, so they never count as missing, even
    // against an empty list.
    if (chosen.empty() || chosen == kDefaultAudioDevice) return {kDefaultAudioDevice, false};
    const bool listed =
        std::any_of(there.begin(), there.end(), [&](const AudioDevice& device) { return device.name == chosen; });
    if (listed) return {chosen, false};
    // A chosen name that is not listed falls back to the default with chosenMissing set. This
    // includes an empty list from a core that could not say.
    return {kDefaultAudioDevice, true};
}

std::vector<AudioDevice> AudioDevicesOf(mpv_handle* core) {
    std::vector<AudioDevice> devices;
    mpv_node list{};
    // A null core or a failed property read returns the empty list before the node was filled in.
    if (core == nullptr || mpv_get_property(core, "audio-device-list", MPV_FORMAT_NODE, &list) < 0) return devices;
    if (list.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < list.u.list->num; ++i) {
            const mpv_node& entry = list.u.list->values[i];
            if (entry.format != MPV_FORMAT_NODE_MAP) continue;
            AudioDevice device;
            for (int k = 0; k < entry.u.list->num; ++k) {
                if (std::strcmp(entry.u.list->keys[k], "name") == 0) device.name = textOf(entry.u.list->values[k]);
                if (std::strcmp(entry.u.list->keys[k], "description") == 0)
                    device.description = textOf(entry.u.list->values[k]);
            }
            // Entries without a name are dropped, and a missing description stays empty.
            if (!device.name.empty()) devices.push_back(std::move(device));
        }
    }
    mpv_free_node_contents(&list);
    return devices;
}

std::vector<AudioDevice> ListAudioDevices() {
    std::setlocale(LC_NUMERIC, "C");  // mpv refuses to start otherwise
    const MpvHandle core(mpv_create());
    if (!core)
        throw EMCIDeviceError(OpenFailureMessage(MpvLibraryLoaded() ? OpenFailure::NoPlayer : OpenFailure::NoLibrary));
    // Nothing of mpv's own, and nothing but its list: no configuration, no terminal, no window.
    for (const auto& [name, value] : {std::pair{"config", "no"}, {"terminal", "no"}, {"vo", "null"}, {"idle", "yes"}})
        mpv_set_option_string(core.get(), name, value);
    if (mpv_initialize(core.get()) < 0) throw EMCIDeviceError(OpenFailureMessage(OpenFailure::NoPlayer));
    return AudioDevicesOf(core.get());
}

std::string AudioDeviceListText(const std::vector<AudioDevice>& devices) {
    std::size_t width = 0;
    for (const AudioDevice& device : devices) width = std::max(width, device.name.size());
    std::string text;
    for (const AudioDevice& device : devices) {
        text += device.name;
        // Each name is padded to the longest name plus two spaces so the descriptions line up.
        // With "auto" and "pulse/hdmi" (width 10), "auto" gets 10 - 4 + 2 = 8 spaces. A device
        // without a description gets no padding.
        if (!device.description.empty()) text += std::string(width - device.name.size() + 2, ' ') + device.description;
        text += '\n';
    }
    return text;
}

std::string MissingAudioDeviceText(const std::string& chosen) {
    return "zukineo: 音声の出力先 " + chosen + " が見つからないため、既定の出力先で再生します\n";
}
