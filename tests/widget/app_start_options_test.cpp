// The start options of a kiosk (--play, --mode, --loop, --stretch) and the files that a later
// start hands over, on the fake display and media layers.
#include "Application.h"
#include "FormFixture.h"
#include "TfrmMainPeer.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>

#include <fstream>
#include <map>

#include <sys/stat.h>

namespace {

class StartOptionsTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The desktop's own size among the modes, first reported, so its line is the bottom one.
        const QSize desktop = QGuiApplication::primaryScreen()->size();
        display.modes.insert(display.modes.begin(),
                             FakeMode{std::uint32_t(desktop.width()), std::uint32_t(desktop.height()), 32});
    }
    static QString desktopLine() {
        const QSize desktop = QGuiApplication::primaryScreen()->size();
        return QStringLiteral("%1x%2(32)").arg(desktop.width()).arg(desktop.height());
    }
    QByteArray clip(const char* name) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
        std::ofstream(path.constData()) << "movie";
        media.clips[path] = FakeClip{60000, std::nullopt, true};
        return path;
    }
    static CommandLine options(std::vector<QByteArray> arguments) { return ParseCommandLine(arguments); }
    QString selectedLine() const {
        const int line = ListBoxItemIndex(form->ListBox1);
        return line < 0 ? QString() : form->ListBox1->item(line)->text();
    }
    // A fresh program for the next case.
    void restart() {
        TearDown();
        form = nullptr;
        display = FakeDisplay{};
        media = FakeMedia{};
        messages.clear();
        SetUp();
    }
    std::vector<QByteArray> playlist() const { return form->ListBox2->Items(); }
    static std::string readAutoSave() {
        std::ifstream file(AutoSavePathOfThisProcess(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    QTemporaryDir dir;
};

struct StartCase {
    const char* what;
    std::vector<QByteArray> options;
    const char* line;  // the selected ScreenSize line, "" for none
    bool loop, stretch;
    bool playing;          // full-screen once start-up is done
    const char* switched;  // the mode switched to, "" for none
    const char* message;   // the one message shown, "" for none
};

TEST_F(StartOptionsTest, KioskStart) {
    const std::vector<StartCase> cases{
        {"no options: nothing selected, nothing ticked", {}, "", false, false, false, "", ""},
        {"--loop and --stretch tick the boxes", {"--loop", "--stretch"}, "", true, true, false, "", ""},
        {"--mode alone selects the line", {"--mode=1024x768"}, "1024x768(32)", false, false, false, "", ""},
        {"--play alone plays in the desktop's size", {"--play"}, "desktop", false, false, true, "desktop", ""},
        {"--play in the mode asked for",
         {"--play", "--loop", "--mode=640x480"},
         "640x480(32)",
         true,
         false,
         true,
         "640x480x32",
         ""},
        {"a mode the display does not offer: said, then the show plays in the desktop's size",
         {"--play", "--mode=1234x567"},
         "desktop",
         false,
         false,
         true,
         "desktop",
         "指定された ScreenSize（1234x567）は、このディスプレイでは使えません"},
        {"a mode not offered, without --play",
         {"--mode=1234x567", "--stretch"},
         "",
         false,
         true,
         false,
         "",
         "指定された ScreenSize（1234x567）は、このディスプレイでは使えません"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QByteArray> arguments = c.options;
        arguments.push_back(clip("a.avi"));
        ASSERT_EQ(createForm(options(arguments)), -1);
        settle();
        const bool desktop = std::string(c.line) == "desktop";
        EXPECT_EQ(selectedLine(), desktop ? desktopLine() : QString::fromUtf8(c.line));
        EXPECT_EQ(form->CheckBoxLoop->isChecked(), c.loop);
        EXPECT_EQ(form->CheckBoxStretch->isChecked(), c.stretch);
        EXPECT_EQ(Peer(form).FPlaying(), c.playing);
        std::vector<std::string> modes;
        for (const FakeMode& m : display.switches)
            modes.push_back(std::to_string(m.width) + "x" + std::to_string(m.height) + "x" +
                            std::to_string(m.bitsPerPixel));
        std::string switched = c.switched;
        if (desktop) switched = desktopLine().replace(QStringLiteral("(32)"), QStringLiteral("x32")).toStdString();
        EXPECT_EQ(modes, !switched.empty() ? std::vector<std::string>{switched} : std::vector<std::string>{});
        if (*c.message) {
            ASSERT_EQ(messages.size(), 1u);
            // Over a show that has started, in the box that closes itself.
            EXPECT_EQ(messages[0].kind, c.playing ? MessageKind::PlaybackError : MessageKind::Plain);
            EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
            if (!c.playing) {
                EXPECT_TRUE(form->Panel1->isVisible()) << "the window stays as it is";
            }
        } else {
            EXPECT_TRUE(messages.empty());
        }
        restart();
    }
}

// What the list of a run is made of, and what its close stores: files join the stored list,
// except at a kiosk start (--play), whose files are the list of that run.
TEST_F(StartOptionsTest, TheListOfARun) {
    const struct {
        const char* what;
        std::vector<const char*> stored;  // the auto-save file's items; none: no file
        std::vector<const char*> arguments;
        std::vector<const char*> list;  // the list of the run, which its close stores
        std::size_t messages;
    } cases[] = {
        // One letter stands for a clip that plays; other items stand for themselves.
        {"without --play the files join the stored list", {"K"}, {"A", "B"}, {"K", "A", "B"}, 0},
        {"--play: the files are the list of the run", {"K", "L"}, {"--play", "--loop", "A", "B"}, {"A", "B"}, 0},
        {"--play after the files counts the same", {"K"}, {"A", "--play"}, {"A"}, 0},
        {"--play without files plays the stored list", {"K", "L"}, {"--play"}, {"K", "L"}, 0},
        {"--play with no stored list", {}, {"--play", "A"}, {"A"}, 0},
        {"--play whose files no list can hold keeps the stored list", {"K"}, {"--play", "/m/two\nlines.avi"}, {"K"}, 1},
        {"--play with a file no list can hold: the others are the list",
         {"K"},
         {"--play", "/m/a\nb.avi", "A"},
         {"A"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::map<std::string, QByteArray> clips{
            {"A", clip("a.avi")}, {"B", clip("b.avi")}, {"K", clip("kept.avi")}, {"L", clip("also kept.avi")}};
        auto named = [&](const char* item) {
            const auto known = clips.find(item);
            return known != clips.end() ? known->second : QByteArray(item);
        };
        if (!c.stored.empty()) {
            std::ofstream stored(AutoSavePathOfThisProcess(), std::ios::binary);
            for (const char* item : c.stored) stored << named(item).toStdString() << "\r\n";
        }
        std::vector<QByteArray> arguments;
        for (const char* argument : c.arguments) arguments.push_back(named(argument));
        std::vector<QByteArray> list;
        std::string text;
        for (const char* item : c.list) {
            list.push_back(named(item));
            text += list.back().toStdString() + "\r\n";
        }
        ASSERT_EQ(createForm(options(arguments)), -1);
        settle();
        EXPECT_EQ(playlist(), list);
        EXPECT_EQ(messages.size(), c.messages);
        ASSERT_TRUE(form->FormClose());
        EXPECT_EQ(readAutoSave(), text) << "the close stores the list of the run";
        restart();
    }
}

// A kiosk restarted by a service manager or at every log-in, and closed in between,
// shows and stores after the tenth start what it did after the first; a later start's files
// handed over during a run stay in the list until the next kiosk start.
TEST_F(StartOptionsTest, AKioskStartIsTheSameShowHoweverOftenItRestarts) {
    const QByteArray a = clip("a.avi");
    const QByteArray b = clip("b.avi");
    const std::vector<QByteArray> command{"--play", "--loop", a, b};
    const std::string oneStart = a.toStdString() + "\r\n" + b.toStdString() + "\r\n";
    std::string stored = "/m/before.avi\r\n";
    for (int start = 1; start <= 10; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::ofstream(AutoSavePathOfThisProcess(), std::ios::binary) << stored;
        clip("a.avi"), clip("b.avi");  // each program has its own fake media
        ASSERT_EQ(createForm(options(command)), -1);
        settle();
        EXPECT_TRUE(Peer(form).FPlaying());
        EXPECT_EQ(playlist(), (std::vector<QByteArray>{a, b}));
        if (start == 5) form->FilesFromSecondStart({"/m/handed over.avi"});
        ASSERT_TRUE(form->FormClose());
        stored = readAutoSave();
        EXPECT_EQ(stored, start == 5 ? oneStart + "/m/handed over.avi\r\n" : oneStart);
        restart();
    }
}

TEST_F(StartOptionsTest, PlayWithAnEmptyPlaylistSpeaksAsTheClickWould) {
    ASSERT_EQ(createForm(options({"--play"})), -1);
    settle();
    EXPECT_FALSE(Peer(form).FPlaying());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("PlayListに再生したいファイルを追加してください。"));
}

TEST_F(StartOptionsTest, FilesOfALaterStartAreAppendedAsADrop) {
    ASSERT_EQ(createForm(options({"/m/first.avi"})), -1);
    form->ListBox2->SetItemIndex(0);
    form->FilesFromSecondStart({"/m/b.avi", "/m/\xff c.avi", "/m/a.avi"});
    EXPECT_EQ(playlist(), (std::vector<QByteArray>{"/m/first.avi", "/m/b.avi", "/m/\xff c.avi", "/m/a.avi"}));
    EXPECT_EQ(form->ListBox2->ItemIndex(), 0) << "appending never moves the selection";
    form->FilesFromSecondStart({});
    EXPECT_EQ(playlist().size(), 4u);
}

TEST_F(StartOptionsTest, FilesOfALaterStartDoNotInterruptTheShow) {
    const QByteArray a = clip("a.avi");
    ASSERT_EQ(createForm(options({"--play", a})), -1);
    settle();
    ASSERT_TRUE(Peer(form).FPlaying());
    const auto callsBefore = media.calls;
    const QRect bounds = form->geometry();
    form->FilesFromSecondStart({"/m/later.avi"});
    settle();
    EXPECT_TRUE(Peer(form).FPlaying());
    EXPECT_EQ(media.calls, callsBefore) << "the clip plays on";
    EXPECT_EQ(form->geometry(), bounds);
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_EQ(playlist(), (std::vector<QByteArray>{a, "/m/later.avi"}));

    // A name the list cannot hold gets the box that closes itself, and the show goes on.
    messages.clear();
    form->FilesFromSecondStart({QByteArray("/m/two\nlines.avi"), "/m/fine.avi"});
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::PlaybackError);
    EXPECT_TRUE(Peer(form).FPlaying());
    EXPECT_EQ(playlist(), (std::vector<QByteArray>{a, "/m/later.avi", "/m/fine.avi"}));
}

}  // namespace

namespace {

TEST_F(StartOptionsTest, ScreenOptionAndAModeTheDisplayRefuses) {
    const struct {
        const char* what;
        std::vector<QByteArray> options;
        bool refuse;   // the display refuses every switch
        QRect output;  // where the window must open; empty: anywhere
        MessageKind kind;
        const char* message;  // "" for none
    } cases[] = {
        {"--screen opens the window on that output",
         {"--screen=DUMMY1"},
         false,
         {1280, 0, 1024, 768},
         MessageKind::Plain,
         ""},
        {"--screen with --play plays there",
         {"--screen=DUMMY1", "--play", "--mode=640x480"},
         false,
         {},
         MessageKind::Plain,
         ""},
        {"an unknown name lists the names there are, and the show plays where the window opened",
         {"--play", "--screen=HDMI-9"},
         false,
         {},
         MessageKind::PlaybackError,
         "指定された画面（HDMI-9）はありません。\n使える画面: DUMMY0, DUMMY1"},
        {"an unknown name without --play: the window stays",
         {"--screen=HDMI-9"},
         false,
         {},
         MessageKind::Plain,
         "指定された画面（HDMI-9）はありません。\n使える画面: DUMMY0, DUMMY1"},
        {"a mode the display refuses at a kiosk start: the box closes itself",
         {"--play", "--mode=640x480"},
         true,
         {},
         MessageKind::PlaybackError,
         "ディスプレイが ScreenSize 640x480(32) への切り替えを受け付けませんでした。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        display.outputs = {{"DUMMY0", 0, 0, 1280, 720, true}, {"DUMMY1", 1280, 0, 1024, 768, false}};
        if (c.refuse) display.displayModeResult = DDERR_GENERIC;
        std::vector<QByteArray> arguments = c.options;
        arguments.push_back(clip("a.avi"));
        ASSERT_EQ(createForm(options(arguments)), -1);
        settle();
        if (!c.output.isEmpty()) {
            EXPECT_TRUE(c.output.contains(form->frameGeometry().center()));
        }
        const bool plays =
            !c.refuse && std::find(c.options.begin(), c.options.end(), QByteArray("--play")) != c.options.end();
        EXPECT_EQ(Peer(form).FPlaying(), plays);
        if (*c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].kind, c.kind);
            EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
            EXPECT_EQ(form->Panel1->isVisible(), !plays) << "without a show the window stays as it is";
            EXPECT_EQ(display.switched, plays);
        } else {
            EXPECT_TRUE(messages.empty());
        }
        restart();
    }
}

}  // namespace

namespace {

std::string readSettings() {
    std::ifstream file(SettingsPathOfThisProcess(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The picture time, the sound device and the volume of the command line: the run uses them, the
// settings file keeps them for the next run, and a start without them uses what was kept.
TEST_F(StartOptionsTest, ShowSettingsAreKeptBetweenRuns) {
    const struct {
        const char* what;
        std::vector<QByteArray> options;
        ShowSettings used;     // what the media player was given
        const char* fileText;  // the settings file after the start; nullptr: no file
    } runs[] = {
        {"a first start without them: the defaults, no file", {}, {}, nullptr},
        {"a kiosk sends its sound to HDMI",
         {"--play", "--still=4", "--audio-device=pulse/hdmi", "--volume=60"},
         {4.0, "pulse/hdmi", 60},
         "still=4\naudio-device=pulse/hdmi\nvolume=60\n"},
        {"the next start keeps them",
         {"--play"},
         {4.0, "pulse/hdmi", 60},
         "still=4\naudio-device=pulse/hdmi\nvolume=60\n"},
        {"one option changes one setting",
         {"--volume=100"},
         {4.0, "pulse/hdmi", 100},
         "still=4\naudio-device=pulse/hdmi\nvolume=100\n"},
        {"auto goes back to the system's default",
         {"--audio-device=auto"},
         {4.0, "", 100},
         "still=4\naudio-device=\nvolume=100\n"},
        {"asking for the list chooses nothing",
         {"--audio-device=help"},
         {4.0, "", 100},
         "still=4\naudio-device=\nvolume=100\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        std::vector<QByteArray> arguments = run.options;
        arguments.push_back(clip("a.avi"));
        ASSERT_EQ(createForm(options(arguments)), -1);
        settle();
        EXPECT_EQ(form->MediaPlayer1->Settings(), run.used);
        if (run.fileText == nullptr) {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(SettingsPathOfThisProcess())));
        } else {
            EXPECT_EQ(readSettings(), run.fileText);
        }
        EXPECT_TRUE(messages.empty());
        ASSERT_TRUE(form->FormClose());
        // The next program finds the file as this one left it.
        const std::string kept = readSettings();
        restart();
        if (run.fileText != nullptr) std::ofstream(SettingsPathOfThisProcess(), std::ios::binary) << kept;
    }
}

// A settings file that cannot be read is named once and left as it is; the run still uses the
// options it was given, and a kiosk start still plays.
TEST_F(StartOptionsTest, AnUnreadableSettingsFileIsNotOverwritten) {
    ASSERT_EQ(::mkdir(SettingsPathOfThisProcess().c_str(), 0700), 0);
    ASSERT_EQ(createForm(options({"--play", "--volume=30", clip("a.avi")})), -1);
    settle();
    EXPECT_EQ(form->MediaPlayer1->Settings().volume, 30);
    EXPECT_TRUE(Peer(form).FPlaying());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);  // at creation: the file cannot be read
    EXPECT_TRUE(messages[0].text.contains(QString::fromStdString(SettingsPathOfThisProcess())));
    EXPECT_TRUE(messages[1].text.contains(QStringLiteral("上書きせずに残します"))) << messages[1].text.toStdString();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(SettingsPathOfThisProcess())).isDir());
}

}  // namespace
