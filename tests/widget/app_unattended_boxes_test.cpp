// A kiosk start (--play) has nobody in front of it: every box it can reach is shown for real and
// must go by itself, and the show then plays where it can.
#include "Application.h"
#include "FormFixture.h"
#include "ListFile.h"
#include "TfrmMainPeer.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>

namespace {
using Clock = std::chrono::steady_clock;

// Every message box that shows on the screen, from the moment it shows until it has gone; it looks
// from timers, so it sees boxes that run their own event loops too.
class BoxWatch : public QObject {
public:
    // One sighting of a box, from when the watch first finds it visible until it is deleted or
    // hidden.
    struct Seen {
        // A QPointer turns null when the box is deleted, so a box that destroys itself on closing
        // still counts as gone.
        QPointer<QMessageBox> box;
        QString text;
        Clock::time_point shown;
        // Empty while the box is up; set once, at the first poll that finds it gone, so it is late
        // by up to one timer interval.
        std::optional<Clock::time_point> gone;
    };

    BoxWatch() {
        // A QTimer also fires inside the nested event loop of a box shown with exec(), so polling
        // every 20 ms sees boxes that block the caller too.
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }

    void look() {
        // Closing entries comes first, so a box hidden and shown again between polls gets a new
        // entry on the next poll instead of merging into the old one.
        for (Seen& seen : seen_)
            if (!seen.gone && (seen.box.isNull() || !seen.box->isVisible())) seen.gone = Clock::now();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(window);
            // Widgets flagged WA_DontShowOnScreen never reach the screen, so they are not counted
            // as boxes.
            if (box == nullptr || !box->isVisible() || box->testAttribute(Qt::WA_DontShowOnScreen)) continue;
            // Only a box with an open entry is known; one whose earlier entry has gone is recorded
            // again as a new sighting.
            const bool known = std::any_of(seen_.begin(), seen_.end(),
                                           [&](const Seen& seen) { return seen.box == box && !seen.gone; });
            // The text is copied now, because the box may be deleted before the assertions read
            // it.
            if (!known) seen_.push_back({box, box->text(), Clock::now(), std::nullopt});
        }
    }
    const std::vector<Seen>& seen() const { return seen_; }

private:
    QTimer timer_;
    std::vector<Seen> seen_;
};

class UnattendedBoxes : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The real boxes, not the fixture's record of them.
        SetMessageSink({});
        SetQuestionSink({});
        // The desktop's own size among the modes, where a show that cannot have its mode plays.
        const QSize desktop = QGuiApplication::primaryScreen()->size();
        // Depth 32 is pushed after the fixture's own modes; the case with a mode the display does
        // not offer relies on this entry being present.
        display.modes.push_back(FakeMode{std::uint32_t(desktop.width()), std::uint32_t(desktop.height()), 32});
    }
    void TearDown() override {
        // Removes the failing writer that one case installs, so it cannot reach the cases that
        // follow.
        SetListFileWriter({});
        FormFixture::TearDown();
    }
    // Writes a small file into the temporary directory and returns its encoded path, which is used
    // both as an argument and as the key in media.clips.
    QByteArray file(const char* name) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
        std::ofstream(path.constData()) << "movie";
        return path;
    }

    QTemporaryDir dir;
};

struct BoxCase {
    const char* what;
    std::function<void(UnattendedBoxes&, FakeDisplay&, FakeMedia&)> arrange;
    std::vector<QByteArray> arguments;  // "A": a clip that plays, "B": one that fails to open
    std::function<void(TfrmMain&, FakeDisplay&, FakeMedia&)> then;  // after start-up
    std::vector<const char*> boxes;                                 // a piece of each box's text, in order
    // Empty means the case makes no claim about playback.
    std::optional<bool> playing;                                    // once the boxes have gone
};

TEST_F(UnattendedBoxes, EveryBoxOfAKioskStartGoesByItself) {
    // Shared with the unreadable-list case through the lambda's reference capture; the loop closes
    // it after start-up, which releases the lock.
    int lockedFile = -1;
    const std::vector<BoxCase> cases{
        {"a missing file: nothing could be played",
         {},
         {"--play", "/nowhere/missing.avi"},
         {},
         {"一つも再生できませんでした"},
         false},
        {"a damaged first file", {}, {"--play", "B"}, {}, {"壊れています"}, false},
        {"a later file that cannot be played",
         [](UnattendedBoxes&, FakeDisplay&, FakeMedia& media) { media.clips.begin()->second.durationMs = 100; },
         {"--play", "A", "B"},
         [](TfrmMain&, FakeDisplay&, FakeMedia& media) { media.advance(200); },
         {"壊れています"},
         false},
        {"an unreadable list",
         [&](UnattendedBoxes&, FakeDisplay&, FakeMedia&) {
             const std::string path = AutoSavePathOfThisProcess();
             std::ofstream(path) << "/m/stored.avi\r\n";
             // The exclusive flock is held only through createForm, so the list is locked while
             // start-up reads it.
             lockedFile = ::open(path.c_str(), O_RDONLY);  // another program is writing it
             ::flock(lockedFile, LOCK_EX);
         },
         {"--play", "A"},
         {},
         {"開けません"},
         true},
        {"an unwritable list at the close: the error, then the question",
         [](UnattendedBoxes&, FakeDisplay&, FakeMedia&) {
             // Every write fails with ENOSPC, so saving the list at close cannot succeed.
             SetListFileWriter([](int, const char*, std::size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             });
         },
         {"--play", "A"},
         [](TfrmMain& form, FakeDisplay&, FakeMedia&) { form.close(); },
         {"", "保存せずに終了しますか"},
         std::nullopt},
        {"a settings file that cannot be read, nor keep the start's options",
         [](UnattendedBoxes&, FakeDisplay&, FakeMedia&) { ::mkdir(SettingsPathOfThisProcess().c_str(), 0700); },
         {"--play", "--volume=30", "A"},
         {},
         {".conf", "上書きせずに残します"},
         true},
        {"a mode the display refuses",
         [](UnattendedBoxes&, FakeDisplay& display, FakeMedia&) { display.displayModeResult = DDERR_GENERIC; },
         {"--play", "--mode=640x480", "A"},
         {},
         {"切り替えを受け付けませんでした"},
         false},
        {"a mode the display does not offer: the show plays in the desktop's size",
         {},
         {"--play", "--mode=1234x567", "A"},
         {},
         {"1234x567"},
         true},
        {"an unknown --screen: the show plays where the window opened",
         [](UnattendedBoxes&, FakeDisplay& display, FakeMedia&) {
             // A single output, so a --screen name that does not match DUMMY0 finds nothing.
             display.outputs = {{"DUMMY0", 0, 0, 800, 600, true}};
         },
         {"--play", "--screen=HDMI-9", "A"},
         {},
         {"HDMI-9"},
         true},
        {"a name no list can hold", {}, {"--play", "/m/two\nlines.avi", "A"}, {}, {"改行"}, true},
        {"an empty list", {}, {"--play"}, {}, {"PlayListに再生したいファイルを追加してください"}, false},
        {"no ScreenSize line for the desktop's size",
         [](UnattendedBoxes&, FakeDisplay& display, FakeMedia&) {
             // Replaces the whole list, including the desktop entry pushed in SetUp.
             display.modes = {{1234, 567, 32}};
         },
         {"--play", "A"},
         {},
         {"ScreenSizeが指定されていません"},
         false},
        {"the show's output lost: no box at all",
         {},
         {"--play", "A"},
         [](TfrmMain& form, FakeDisplay& display, FakeMedia&) {
             // The next test of the display reports a lost mode, and DisplayChanged reacts to it;
             // the case expects no box and no playback.
             display.testResult = DDERR_WRONGMODE;
             form.DisplayChanged();
         },
         {},
         false},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray a = file("a.avi");
        const QByteArray b = file("b.avi");
        // Clip a opens with no error, while b carries the text that the damaged-file box is
        // expected to contain.
        media.clips[a] = FakeClip{60000, std::nullopt, true};
        media.clips[b] = FakeClip{60000, std::string("ファイルが壊れています"), true};
        // Runs after the default clips are set, so a case can change them or the fakes before
        // start-up.
        if (c.arrange) c.arrange(*this, display, media);
        std::vector<QByteArray> arguments;
        for (const QByteArray& argument : c.arguments)
            arguments.push_back(argument == "A" ? a : argument == "B" ? b : argument);

        // Created before createForm, so boxes raised during start-up are caught as well.
        BoxWatch watch;
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(createForm(ParseCommandLine(arguments)), -1);
        if (lockedFile >= 0) ::close(std::exchange(lockedFile, -1));
        settle(100);
        if (c.then) c.then(*form, display, media);
        // Until every box that is due has come and gone, or long past that.
        auto waiting = [&] {
            // Waiting goes on while fewer boxes have been seen than expected, or while any box is
            // still up; the 40 s bound starts from creation, not from this point.
            return watch.seen().size() < c.boxes.size() ||
                   std::any_of(watch.seen().begin(), watch.seen().end(), [](const auto& s) { return !s.gone; });
        };
        while (waiting() && Clock::now() - start < std::chrono::seconds(40)) settle(100);
        // Gives an unexpected extra box time to appear, so the count check below can catch it.
        settle(300);

        ASSERT_EQ(watch.seen().size(), c.boxes.size());
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            const BoxWatch::Seen& seen = watch.seen()[i];
            EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.boxes[i]))) << seen.text.toStdString();
            ASSERT_TRUE(seen.gone) << "the box is still there: " << seen.text.toStdString();
            const auto stood = std::chrono::duration_cast<std::chrono::milliseconds>(*seen.gone - seen.shown);
            // Each box must close by itself after about kPlaybackErrorSeconds; for example, were
            // that 5, it must stand between 4500 and 8000 ms.
            EXPECT_GE(stood.count(), kPlaybackErrorSeconds * 1000 - 500) << seen.text.toStdString();
            EXPECT_LE(stood.count(), kPlaybackErrorSeconds * 1000 + 3000) << seen.text.toStdString();
        }
        if (c.playing) {
            EXPECT_EQ(Peer(form).FPlaying(), *c.playing);
        }

        // Resets the fixture by hand between cases, together with fresh fakes, so no modes,
        // results or writer carry over; SetUp then pushes the desktop mode again, and gtest's own
        // final TearDown stays paired with the last SetUp.
        TearDown();
        form = nullptr;
        display = FakeDisplay{};
        media = FakeMedia{};
        SetUp();
    }
}

}  // namespace
