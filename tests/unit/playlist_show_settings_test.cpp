// The settings file: where it lies, what its text holds, what a write keeps, and the file itself.
#include "Exception.h"
#include "ShowSettingsFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Each pair is an auto-save path and the settings path expected for it. Per these cases, the text
// after the last dot of the file name is replaced by "conf", and a name with no dot gets ".conf"
// appended.
TEST(ShowSettingsFile, LiesBesideTheAutoSaveFile) {
    const std::vector<std::pair<QByteArray, QByteArray>> cases{
        {"/home/u/.local/share/zukineo/zukineo.INI", "/home/u/.local/share/zukineo/zukineo.conf"},
        {"/opt/kiosk/build/zukineo.INI", "/opt/kiosk/build/zukineo.conf"},
        {"/opt/show/shop.INI", "/opt/show/shop.conf"},  // a renamed copy keeps settings of its own
        {"/opt/show/noext", "/opt/show/noext.conf"},
        {"/opt/.INI", "/opt/.INI.conf"},  // a name that is all extension keeps it
    };
    for (const auto& [autoSave, settings] : cases) {
        SCOPED_TRACE(autoSave.constData());
        EXPECT_EQ(ShowSettingsPathFor(autoSave), settings);
    }
}

// Each case pairs a settings text with the ShowSettings it must parse to, and names the case for
// SCOPED_TRACE.
TEST(ShowSettingsFile, ReadsWhatTheTextHolds) {
    struct Case {
        const char* what;
        QByteArray text;
        ShowSettings expected;
    };
    // The defaults are 10.0 seconds, an empty device and volume 100. The "no last line end" case
    // shows this: only volume differs from them.
    const ShowSettings defaults;
    // These cases fix the parse rules. Spaces and CR around keys and values are dropped, and only
    // the first '=' splits a line. A later line for a key replaces the earlier one. A still time
    // of 0.1, nan or over 86400 is rejected, and so is a volume outside 0 to 100 or one that is
    // not a number. A rejected line changes nothing, so the whole invalid case ends as the
    // defaults.
    const std::vector<Case> cases{
        {"empty", "", defaults},
        {"all three", "still=2.5\naudio-device=pulse/hdmi\nvolume=40\n", {2.5, "pulse/hdmi", 40}},
        {"CR LF and spaces", "still = 3\r\nvolume= 0 \r\n", {3.0, "", 0}},
        {"no last line end", "volume=70", {10.0, "", 70}},
        {"a device name with '='", "audio-device=alsa/hdmi:CARD=PCH,DEV=0\n", {10.0, "alsa/hdmi:CARD=PCH,DEV=0", 100}},
        {"the last value wins", "volume=10\nvolume=20\n", {10.0, "", 20}},
        {"values the show cannot take are left out", "still=0.1\nstill=nan\nvolume=101\nvolume=-1\nvolume=loud\n",
         defaults},
        {"a picture time past a day", "still=86401\n", defaults},
        {"unknown keys, comments and blank lines", "# kiosk\n\ncolour=red\n=5\nvolume\n", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseShowSettings(c.text), c.expected);
    }
}

TEST(ShowSettingsFile, WriteKeepsOtherLinesInPlace) {
    // The same settings are written over every old text, so the expected texts differ only in what
    // the old text held.
    const ShowSettings settings{7.0, "pulse/hdmi", 55};
    struct Case {
        const char* what;
        QByteArray oldText;
        QByteArray newText;
    };
    // Known keys are rewritten at their first line, and later duplicates of them are dropped.
    // Other lines keep their own line ends, even CR LF. Missing keys are appended in the order
    // still, audio-device, volume, after a newline is added to an unterminated last line. A still
    // of 7.0 is written as "7".
    const std::vector<Case> cases{
        {"a new file", "", "still=7\naudio-device=pulse/hdmi\nvolume=55\n"},
        {"known keys in their places, other lines as they stand", "# shop window\nvolume=10\ncolour=red\r\nstill=3\n",
         "# shop window\nvolume=55\ncolour=red\r\nstill=7\naudio-device=pulse/hdmi\n"},
        {"a key given twice is written once", "volume=1\nvolume=2\n", "volume=55\nstill=7\naudio-device=pulse/hdmi\n"},
        {"no last line end", "colour=red", "colour=red\nstill=7\naudio-device=pulse/hdmi\nvolume=55\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray text = ShowSettingsText(settings, c.oldText);
        EXPECT_EQ(text, c.newText);
        // Every written text must parse back to the settings it was made from. This ties the
        // writer to the reader.
        EXPECT_EQ(ParseShowSettings(text), settings) << "what is written reads back";
    }
    // A fraction of a second comes back exactly.
    EXPECT_EQ(ParseShowSettings(ShowSettingsText({0.75, "", 100}, "")).stillSeconds, 0.75);
}

TEST(ShowSettingsFile, ReadAndWriteOnDisk) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QFile::encodeName gives the local 8-bit bytes of the path, the form the file functions take.
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("zukineo.conf")));

    // A missing file gives the defaults and no text.
    const ShowSettingsFile missing = ReadShowSettingsFile(path);
    EXPECT_EQ(missing.settings, ShowSettings{});
    EXPECT_TRUE(missing.text.isEmpty());

    const ShowSettings settings{4.0, "pulse/speakers", 90};
    // The third argument is the old text to keep. Reading back checks both the settings and that
    // "# mine\n" still leads the file.
    WriteShowSettingsFile(path, settings, "# mine\n");
    const ShowSettingsFile written = ReadShowSettingsFile(path);
    EXPECT_EQ(written.settings, settings);
    EXPECT_TRUE(written.text.startsWith("# mine\n"));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zukineo.conf")});

    // A folder where the file should be cannot be read, and is not written over.
    const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("folder.conf")));
    // A directory at the settings path makes both the read and the write throw Exception.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    EXPECT_THROW(ReadShowSettingsFile(folder), Exception);
    EXPECT_THROW(WriteShowSettingsFile(folder, settings, ""), Exception);
}

}  // namespace
