// A machine counts as one without a sound device only where none of mpv's audio outputs could
// open: otherwise its sound would be lost to the silent output. Where nobody hears it, the sound
// of a clip with pictures is not decoded, and sound alone still plays.
#include "SoundProbe.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

TEST(SoundProbe, NoSoundDeviceOnlyWhereNoOutputCouldOpen) {
    struct Case {
        const char* what;
        std::vector<const char*> files;  // made under the fixture's root
        bool serverNamed;
        bool expected;
    };
    const Case cases[] = {
        {"nothing at all (a kiosk PC without sound, a container)", {}, false, true},
        {"an ALSA playback device", {"dev/snd/pcmC0D0p"}, false, false},
        {"only a capture device and the control node", {"dev/snd/pcmC0D0c", "dev/snd/controlC0"}, false, true},
        {"a PulseAudio server", {"run/pulse/native"}, false, false},
        {"a PipeWire server", {"run/pipewire-0"}, false, false},
        {"a sound server named in the environment", {}, true, false},
        {"the user's ALSA configuration", {"home/.asoundrc"}, false, false},
        {"the system's ALSA configuration", {"etc/asound.conf"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const fs::path root = dir.path().toStdString();
        for (const char* file : c.files) {
            fs::create_directories((root / file).parent_path());
            std::ofstream(root / file).put('\n');
        }
        SoundPlaces places{root / "dev/snd", root / "etc/asound.conf", root / "home", root / "run", c.serverNamed};
        EXPECT_EQ(NoSoundDevice(places), c.expected);
    }
}

TEST(SoundProbe, SoundNobodyHearsIsNotDecodedBesidePictures) {
    using Kind = ClipTrack::Kind;
    const ClipTrack pictures{Kind::Pictures}, sound{Kind::Sound}, cover{Kind::Pictures, true}, text{Kind::Other};
    struct Case {
        const char* what;
        bool heard;
        std::vector<ClipTrack> tracks;
        bool decoded;
    };
    const Case cases[] = {
        {"a movie with sound, silent output: its pictures alone", false, {pictures, sound}, false},
        {"a movie with sound where a device plays it", true, {pictures, sound}, true},
        {"sound alone keeps its time in the silent output", false, {sound}, true},
        {"sound with an album cover is sound alone", false, {sound, cover}, true},
        {"sound with subtitles only", false, {text, sound}, true},
        {"two sound tracks and pictures", false, {sound, pictures, sound}, false},
        {"mpv listed nothing: nothing is taken away", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeSound(c.heard, c.tracks), c.decoded);
    }
}
