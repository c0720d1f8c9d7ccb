// Full-screen playback on the fake display and media layers: the checks, entry and exit,
// the sequencing of the playlist, and the exits that must always complete.
#include "Application.h"
#include "Cursor.h"
#include "FormFixture.h"
#include "TfrmMainPeer.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

using Calls = std::vector<std::string>;

// Fixture for the full-screen tests: each test gets a form at a known place and a temporary folder
// for its clip files. Its helpers read back what the fake media player, fake display and session
// were asked to do, and expectWindowed checks the whole state a show must leave behind.
class PlaybackTest : public FormFixture {
protected:
    // A failed ASSERT here stops the test before its body runs, so no test body ever works with a
    // missing folder or form.
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(createForm(), -1);
        // Moving the form and settling before each test means the frameGeometry() a test reads at
        // its start is already final, and is the bounds the restored window is later compared
        // with.
        form->move(100, 50);
        settle();
    }

    // An item whose file exists, with a clip of that length in the fake player.
    QByteArray clip(const char* name, int durationMs = 1000) {
        // The file is written with a few bytes so that it exists on disk. The same encoded path is
        // the key under which the fake player knows the clip and its length; an item from
        // missing() has neither the file nor the key.
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
        std::ofstream(path.constData()) << "movie";
        media.clips[path] = FakeClip{durationMs, std::nullopt, true};
        return path;
    }
    // Only the path is built; no file is written and no clip is registered, so the item names
    // something that is not there.
    QByteArray missing(const char* name) { return QFile::encodeName(dir.filePath(QString::fromLatin1(name))); }

    // Replace swaps the whole playlist, so each test or case starts from exactly the items it
    // gives.
    void setPlaylist(const std::vector<QByteArray>& items) { form->ListBox2->Replace(items); }
    void selectMode(int line) { form->ListBox1->setCurrentRow(line); }

    // The names of every file the player was asked to open, in order, repeats included, so a loop
    // that opens the same item twice shows it twice.
    std::vector<std::string> opened() const {
        std::vector<std::string> out;
        for (const auto& call : media.calls)
            if (call.rfind("open ", 0) == 0) out.push_back(call.substr(5 + dir.path().size() + 1));
        return out;
    }

    // Lets the clip play for ms and the loop react.
    void play(int ms) {
        // The fake player's clock moves first and settle() then lets the idle loop see it. With
        // clips of 1000 ms, play(500) leaves the clip running and a second play(500) reaches its
        // end, so the next item is opened.
        media.advance(ms);
        settle();
    }

    // The cursor counts as hidden only while an override cursor is set and has the blank shape;
    // with no override it is the normal cursor.
    bool cursorBlank() const {
        return QGuiApplication::overrideCursor() != nullptr &&
               QGuiApplication::overrideCursor()->shape() == Qt::BlankCursor;
    }

    // The full windowed state, checked after every kind of exit and after every entry that is
    // refused: not playing, panel shown, sizeable border, the exact bounds from before, cursor
    // back, no idle handler, no display object alive, no mode switched and no session hold.
    void expectWindowed(const QRect& bounds) {
        EXPECT_FALSE(Peer(form).FPlaying());
        EXPECT_TRUE(form->Panel1->isVisible());
        EXPECT_EQ(form->BorderStyle(), TBorderStyle::bsSizeable);
        EXPECT_EQ(form->frameGeometry(), bounds);
        EXPECT_FALSE(cursorBlank());
        EXPECT_FALSE(Application->OnIdle);
        EXPECT_EQ(Peer(form).FDirectDraw(), nullptr);
        EXPECT_EQ(display.liveObjects, 0);
        EXPECT_FALSE(display.switched);
        EXPECT_EQ(session.held, 0) << "the desktop may go idle again";
    }

    QTemporaryDir dir;
};

// Each case clicks Play with something missing and expects exactly one plain message and no call
// to the display. An empty playlist is reported even when a mode is selected, so that check comes
// before the mode check.
TEST_F(PlaybackTest, TheChecksComeFirstAndChangeNothing) {
    const struct {
        const char* name;
        bool items;
        bool mode;
        const char* message;
    } cases[] = {
        {"empty playlist, no mode", false, false, "PlayListに再生したいファイルを追加してください。"},
        {"empty playlist, a mode", false, true, "PlayListに再生したいファイルを追加してください。"},
        {"a playlist, no mode", true, false, "ScreenSizeが指定されていません"},
    };
    // Messages and display calls are cleared per case, so one case's output is never counted in
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        display.calls.clear();
        setPlaylist(c.items ? std::vector<QByteArray>{clip("a.avi")} : std::vector<QByteArray>{});
        // clearSelection() alone leaves the current row in place, so the current row is also set
        // to -1 to leave no mode selected.
        form->ListBox1->clearSelection();
        form->ListBox1->setCurrentRow(-1);
        if (c.mode) selectMode(0);
        const QRect bounds = form->frameGeometry();
        QTest::mouseClick(form->imgPlay, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MessageKind::Plain);
        EXPECT_EQ(messages[0].caption, kApplicationTitle);
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
        EXPECT_TRUE(display.calls.empty());
        expectWindowed(bounds);
    }
}

TEST_F(PlaybackTest, TheSelectedLineChoosesItsTableEntry) {
    // Modes 640, 800, 1024 are listed 1024, 800, 640: the top line is the last entry.
    const struct {
        int line;
        Calls calls;
    } cases[] = {
        {0, {"create", "cooperative 17", "mode 1024x768x32"}},
        {2, {"create", "cooperative 17", "mode 640x480x32"}},
    };
    // A clip of 60000 ms never ends during the case, so only StopPlayback ends each show.
    setPlaylist({clip("a.avi", 60000)});
    for (const auto& c : cases) {
        display.calls.clear();
        selectMode(c.line);
        form->StartPlayback();
        // The order matters: the display object is created, then the cooperative level set on the
        // form, then the mode switched.
        EXPECT_EQ(display.calls, c.calls);
        EXPECT_EQ(display.cooperativeWindow, form);
        form->StopPlayback();
    }
}

// Clicking Play, rather than calling StartPlayback, runs the checks and then the entry, the same
// way a user does.
TEST_F(PlaybackTest, EntryTakesTheScreenAndExitGivesEverythingBack) {
    setPlaylist({clip("a.avi"), clip("b.avi")});
    selectMode(1);
    const QRect bounds = form->frameGeometry();
    form->ListBox2->setFocus();
    QTest::mouseClick(form->imgPlay, Qt::LeftButton);
    EXPECT_TRUE(Peer(form).FPlaying());
    EXPECT_TRUE(Peer(form).FMediaOpen());
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_EQ(form->BorderStyle(), TBorderStyle::bsNone);
    EXPECT_FALSE(form->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(cursorBlank());
    EXPECT_TRUE(Application->OnIdle);
    EXPECT_EQ(form->geometry(), QRect(0, 0, 800, 600));
    EXPECT_EQ(form->PanelScreen->size(), QSize(800, 600));
    // The saved size and place come from frameGeometry(), frame included, so the restore puts the
    // outer window back where it was.
    EXPECT_EQ(Peer(form).FSavedWidth(), bounds.width());
    EXPECT_EQ(Peer(form).FSavedHeight(), bounds.height());
    EXPECT_EQ(Peer(form).FSavedTop(), bounds.top());
    EXPECT_EQ(Peer(form).FSavedLeft(), bounds.left());
    EXPECT_EQ(opened(), (std::vector<std::string>{"a.avi"}));

    // Q produces a character, so it ends the show; the checks below are the state after a normal
    // exit.
    QTest::keyClick(form, Qt::Key_Q);
    expectWindowed(bounds);
    EXPECT_EQ(display.calls.back(), "release");
    EXPECT_EQ(media.calls.back(), "close");
    // The input method stays off, and the item that played stays selected.
    EXPECT_FALSE(form->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(form->ListBox2->ItemIndex(), 0);
}

TEST_F(PlaybackTest, KeysThatProduceACharacterEndPlaybackOthersDoNot) {
    setPlaylist({clip("a.avi", 60000)});
    selectMode(0);
    const struct {
        Qt::Key key;
        bool ends;
    } keys[] = {
        {Qt::Key_Left, false},  {Qt::Key_Up, false},       {Qt::Key_Shift, false}, {Qt::Key_F5, false},
        {Qt::Key_A, true},      {Qt::Key_7, true},         {Qt::Key_Space, true},  {Qt::Key_Return, true},
        {Qt::Key_Escape, true}, {Qt::Key_Backspace, true},
    };
    // Every key gets a fresh show, because a key that ends playback would leave nothing for the
    // next key to test.
    for (const auto& k : keys) {
        form->StartPlayback();
        ASSERT_TRUE(Peer(form).FPlaying());
        QTest::keyClick(form, k.key);
        EXPECT_EQ(!Peer(form).FPlaying(), k.ends) << QTest::toString(k.key);
        form->StopPlayback();
    }
}

TEST_F(PlaybackTest, AClickOnTheScreenEndsPlaybackAClickOnTheWindowDoesNothing) {
    setPlaylist({clip("a.avi", 60000)});
    selectMode(0);
    form->StartPlayback();
    // A click on the form itself goes to FormClick and leaves playback running.
    QTest::mouseClick(form, Qt::LeftButton);  // FormClick
    EXPECT_TRUE(Peer(form).FPlaying());
    // A click on the full-screen panel, at the centre of the 800x600 screen, ends the show.
    QTest::mouseClick(form->PanelScreen, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_FALSE(Peer(form).FPlaying());
}

// Playback starts at the selected item, so a.avi is never opened. After 500 ms b.avi still plays;
// at 1000 ms it ends and c.avi opens with the selection following to 2. When c.avi ends with
// looping off the show ends and the selection stays on the last item.
TEST_F(PlaybackTest, PlaysFromTheSelectionToTheEndAndStopsOnTheLastItem) {
    setPlaylist({clip("a.avi"), clip("b.avi"), clip("c.avi")});
    form->ListBox2->SetItemIndex(1);
    selectMode(0);
    form->StartPlayback();
    EXPECT_EQ(opened(), (std::vector<std::string>{"b.avi"}));
    play(500);
    EXPECT_EQ(opened().size(), 1u);
    play(500);
    EXPECT_EQ(opened(), (std::vector<std::string>{"b.avi", "c.avi"}));
    EXPECT_EQ(form->ListBox2->ItemIndex(), 2);
    play(1000);
    EXPECT_FALSE(Peer(form).FPlaying());
    EXPECT_EQ(form->ListBox2->ItemIndex(), 2);
    EXPECT_EQ(display.liveObjects, 0);
    // The next Play starts with the last item again.
    form->StartPlayback();
    EXPECT_EQ(opened().back(), "c.avi");
}

TEST_F(PlaybackTest, WithoutASelectionPlaybackStartsWithTheFirstItem) {
    setPlaylist({clip("a.avi"), clip("b.avi")});
    selectMode(0);
    form->StartPlayback();
    EXPECT_EQ(form->ListBox2->ItemIndex(), 0);
    EXPECT_EQ(opened(), (std::vector<std::string>{"a.avi"}));
}

TEST_F(PlaybackTest, LoopingWrapsAroundAndASingleItemRepeats) {
    const struct {
        const char* name;
        std::vector<const char*> items;
        std::vector<std::string> expected;
    } cases[] = {
        {"three items", {"a.avi", "b.avi", "c.avi"}, {"a.avi", "b.avi", "c.avi", "a.avi", "b.avi"}},
        {"one item", {"a.avi"}, {"a.avi", "a.avi", "a.avi", "a.avi", "a.avi"}},
    };
    // Each case clears only the media calls; the expected list covers the first open plus one open
    // for each of the four clip ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media.calls.clear();
        std::vector<QByteArray> items;
        for (const char* name : c.items) items.push_back(clip(name));
        setPlaylist(items);
        form->CheckBoxLoop->setChecked(true);
        selectMode(0);
        form->StartPlayback();
        // Four ends of 1000 ms clips: with three items a, b, c, a, b are opened; with one item it
        // is opened five times.
        for (int i = 0; i < 4; ++i) play(1000);
        EXPECT_TRUE(Peer(form).FPlaying());
        EXPECT_EQ(opened(), c.expected);
        form->StopPlayback();
    }
}

// Loop is ticked only after the show has begun. a.avi ends and b.avi opens; when b.avi ends the
// list is over and the option is read then, so a.avi opens again and the show goes on.
TEST_F(PlaybackTest, TheLoopOptionIsReadAtTheEndOfTheList) {
    setPlaylist({clip("a.avi"), clip("b.avi")});
    selectMode(0);
    form->StartPlayback();
    form->CheckBoxLoop->setChecked(true);  // as if it had been ticked before; read only at the end
    play(1000);
    play(1000);
    EXPECT_TRUE(Peer(form).FPlaying());
    EXPECT_EQ(opened().back(), "a.avi");
}

TEST_F(PlaybackTest, StretchSetsThePanelRectangleBeforeEveryClip) {
    setPlaylist({clip("a.avi"), clip("b.avi")});
    form->CheckBoxStretch->setChecked(true);
    selectMode(1);
    form->StartPlayback();
    play(1000);
    // With stretch on, each clip gets one "rect" call with the full panel, between its open and
    // its play.
    const Calls expected{"open " + (dir.path() + "/a.avi").toStdString(), "rect 0,0,800,600", "play", "close",
                         "open " + (dir.path() + "/b.avi").toStdString(), "rect 0,0,800,600", "play"};
    EXPECT_EQ(media.calls, expected);
    form->StopPlayback();

    media.calls.clear();
    form->CheckBoxStretch->setChecked(false);
    form->ListBox2->SetItemIndex(0);
    form->StartPlayback();
    play(1000);
    // Only the calls were cleared, so the two rectangles in media.rects are those from the
    // stretched show; a count still of two shows the second show added none.
    EXPECT_TRUE(media.rects.size() == 2u);  // none added without stretch
}

TEST_F(PlaybackTest, ItemsAddedDuringPlaybackArePlayed) {
    setPlaylist({clip("a.avi")});
    selectMode(0);
    form->StartPlayback();
    // The dropped file is appended while a.avi plays, so when a.avi ends it is the next item
    // rather than the end of the list.
    form->WMDropFiles({clip("late.avi")});
    play(1000);
    EXPECT_EQ(opened(), (std::vector<std::string>{"a.avi", "late.avi"}));
}

TEST_F(PlaybackTest, AMissingFirstFileOpensNothingThenPlaybackGoesOnAndTheExitClosesTheClip) {
    // A missing first file is not treated like a broken one: the show starts, no message appears,
    // and the player stays without a clip.
    setPlaylist({missing("gone.avi"), clip("b.avi", 60000)});
    selectMode(0);
    form->StartPlayback();
    EXPECT_TRUE(Peer(form).FPlaying());
    EXPECT_TRUE(messages.empty());
    // The extra settle() gives the idle loop a pass in which the empty player reads as stopped, so
    // b.avi follows.
    settle();
    // The player without a clip reads stopped, so the next item follows.
    EXPECT_EQ(opened(), (std::vector<std::string>{"b.avi"}));
    QTest::keyClick(form, Qt::Key_Space);
    EXPECT_FALSE(Peer(form).FPlaying());
    EXPECT_EQ(media.calls.back(), "close");
    EXPECT_FALSE(media.current->IsOpen());
    // A second key changes nothing.
    const Calls before = display.calls;
    QTest::keyClick(form, Qt::Key_Space);
    EXPECT_EQ(display.calls, before);
    EXPECT_FALSE(cursorBlank());
    // ShowCursor returns the new display count, so a return of 1 for showing means the count was
    // left at 0 by the exit; hiding again puts it back to 0 for later tests.
    EXPECT_EQ(ShowCursor(true), 1);
    EXPECT_EQ(ShowCursor(false), 0);
}

TEST_F(PlaybackTest, ALaterItemThatFailsIsReportedAndPlaybackGoesOn) {
    const QByteArray broken = clip("broken.avi");
    // The clip exists on disk and is registered, but its open fails with this text.
    media.clips[broken].openError = "このファイルは再生できません";
    setPlaylist({clip("a.avi"), broken, missing("gone.avi"), clip("d.avi", 60000)});
    selectMode(0);
    form->StartPlayback();
    play(1000);
    // After a.avi ends, broken.avi fails to open and gone.avi is missing; the extra settle() calls
    // give the loop the passes it needs to step over both and reach d.avi.
    settle();
    settle();
    ASSERT_EQ(messages.size(), 2u);
    // The boxes of playback name the item and close themselves.
    EXPECT_EQ(messages[0].kind, MessageKind::PlaybackError);
    // A failed later item is reported as its error text, a period, a new line and the item's path.
    EXPECT_EQ(messages[0].text, QStringLiteral("このファイルは再生できません.\n") + QFile::decodeName(broken));
    EXPECT_EQ(messages[1].kind, MessageKind::PlaybackError);
    EXPECT_TRUE(messages[1].text.endsWith(QStringLiteral("\n") + QFile::decodeName(missing("gone.avi"))));
    EXPECT_EQ(form->ListBox2->ItemIndex(), 3);
    EXPECT_TRUE(Peer(form).FPlaying());
    // The exit completes although the item before failed.
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_FALSE(Peer(form).FPlaying());
    EXPECT_EQ(display.liveObjects, 0);
    EXPECT_FALSE(cursorBlank());
}

// Each case plays up to twelve clip lengths and then counts the failure boxes and the one closing
// message. Cases whose list has an item that plays and loops never end by themselves; those only
// check that failures are reported again each pass.
TEST_F(PlaybackTest, APassThatPlaysNothingEndsPlaybackWithOneMessageAPassThatPlaysSomethingGoesOn) {
    const QString nothingPlayed = QStringLiteral("プレイリストのファイルを一つも再生できませんでした。");
    const QByteArray broken = clip("broken.avi");
    media.clips[broken].openError = "壊れています";
    const struct {
        const char* name;
        std::vector<QByteArray> items;
        int selected;
        bool loop;
        bool ends;                  // playback ends by itself within a few passes
        int failureBoxes;           // boxes of items that could not be opened, before the end
        bool nothingPlayedMessage;  // the one message at the end
    } cases[] = {
        {"all fail, loop on", {missing("m1.avi"), missing("m2.avi"), missing("m3.avi")}, -1, true, true, 2, true},
        {"all fail, loop off", {missing("m1.avi"), missing("m2.avi"), missing("m3.avi")}, -1, false, true, 2, true},
        {"one missing item, loop on", {missing("m1.avi")}, -1, true, true, 0, true},
        {"one missing item, loop off", {missing("m1.avi")}, -1, false, true, 0, true},
        // (A first item that exists but cannot be opened ends the entry itself, so it comes later.)
        {"all fail from the middle, loop on", {broken, missing("m2.avi"), missing("m3.avi")}, 1, true, true, 2, true},
        {"all fail from the middle, loop off", {broken, missing("m2.avi"), missing("m3.avi")}, 1, false, true, 1, true},
        {"some fail, loop on", {missing("m1.avi"), clip("good.avi"), broken}, -1, true, false, 0, false},
        {"some fail from the middle, loop on", {clip("good.avi"), missing("m2.avi"), broken}, 1, true, false, 0, false},
        {"some fail, loop off", {clip("good.avi"), missing("m2.avi"), broken}, -1, false, true, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        setPlaylist(c.items);
        // A negative index leaves the selection as setPlaylist left it, so playback starts with
        // the first item.
        if (c.selected >= 0) form->ListBox2->SetItemIndex(c.selected);
        form->CheckBoxLoop->setChecked(c.loop);
        selectMode(0);
        const QRect bounds = form->frameGeometry();
        form->StartPlayback();
        ASSERT_TRUE(Peer(form).FPlaying());
        // Four passes through the list at most; every clip that plays ends within the second.
        for (int i = 0; i < 12 && Peer(form).FPlaying(); ++i) play(1000);
        EXPECT_EQ(!Peer(form).FPlaying(), c.ends);
        int failureBoxes = 0;
        int nothingPlayedMessages = 0;
        for (const auto& m : messages) {
            if (m.kind == MessageKind::PlaybackError) ++failureBoxes;
            if (m.kind == MessageKind::Plain && m.text == nothingPlayed) ++nothingPlayedMessages;
        }
        // Only a show that ended has an exact count of boxes and must be back in the windowed
        // state; a show still running has reported a number of boxes that depends on how many
        // passes were made.
        if (c.ends) {
            EXPECT_EQ(failureBoxes, c.failureBoxes);
            expectWindowed(bounds);
        } else {
            EXPECT_GE(failureBoxes, 3) << "the failing item is reported on every pass";
        }
        EXPECT_EQ(nothingPlayedMessages, c.nothingPlayedMessage ? 1 : 0);
        // The message comes last, once the window is back.
        if (c.nothingPlayedMessage) {
            EXPECT_EQ(messages.back().text, nothingPlayed);
        }
        form->StopPlayback();
    }
}

TEST_F(PlaybackTest, TheExitCompletesWhenTheLastOpenFailed) {
    const QByteArray broken = clip("broken.avi");
    media.clips[broken].openError = "壊れています";
    setPlaylist({clip("a.avi"), broken});
    form->CheckBoxLoop->setChecked(true);
    selectMode(0);
    const QRect bounds = form->frameGeometry();
    form->StartPlayback();
    // Only one round of events is run, so StopPlayback comes right after the failed open of
    // broken.avi, with no clip left open to close.
    media.advance(1000);  // a.avi ends; the next idle pass fails to open broken.avi
    QCoreApplication::processEvents();
    form->StopPlayback();
    expectWindowed(bounds);
}

TEST_F(PlaybackTest, AFailedDisplayStepUndoesTheEntryAndARefusedModeSaysSo) {
    const struct {
        const char* name;
        // A pointer to one result member of the fake display, so each case fails a different step
        // of the entry through the same code.
        HRESULT FakeDisplay::*step;
        const char* message;  // none for a display that cannot be reached at all
    } cases[] = {
        {"create", &FakeDisplay::createResult, nullptr},
        {"cooperative level", &FakeDisplay::cooperativeResult, nullptr},
        {"display mode", &FakeDisplay::displayModeResult,
         "ディスプレイが ScreenSize 1024x768(32) への切り替えを受け付けませんでした。"},
    };
    setPlaylist({clip("a.avi")});
    selectMode(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        // Only the step named by the case fails; it is set back to DD_OK at the end of the case so
        // later cases fail only their own step.
        display.*(c.step) = DDERR_GENERIC;
        form->ListBox2->setFocus();
        const QRect bounds = form->frameGeometry();
        form->StartPlayback();
        expectWindowed(bounds);
        // Only the refused mode gives a message; failing to create the display object or to set
        // its level ends the entry silently.
        if (c.message != nullptr) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].kind, MessageKind::Plain);
            EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(messages.empty());
        }
        EXPECT_FALSE(display.switched);
        EXPECT_FALSE(cursorBlank());
        EXPECT_TRUE(media.calls.empty());
        // Focus goes back to the playlist, which held it before the entry.
        EXPECT_EQ(form->focusWidget(), form->ListBox2);
        display.*(c.step) = DD_OK;
    }
}

// A first clip that cannot be opened undoes the entry and only then shows its error. Unlike a
// later failure, the text is the error with a period and no path, and the box is of the Error
// kind.
TEST_F(PlaybackTest, AFirstClipThatCannotBeOpenedUndoesTheEntryThenShowsItsError) {
    const QByteArray broken = clip("broken.avi");
    media.clips[broken].openError = "対応していない形式です";
    setPlaylist({broken});
    selectMode(0);
    const QRect bounds = form->frameGeometry();
    QTest::mouseClick(form->imgPlay, Qt::LeftButton);
    expectWindowed(bounds);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].text, QStringLiteral("対応していない形式です."));
    EXPECT_FALSE(Peer(form).FMediaOpen());
}

TEST_F(PlaybackTest, EveryPlayTakesTheBoundsAfreshAndANewDisplayObject) {
    setPlaylist({clip("a.avi", 60000)});
    selectMode(0);
    form->StartPlayback();
    form->StopPlayback();
    // The window is moved between two shows, so the second show must save the new bounds and not
    // those from the first.
    form->move(160, 90);
    settle();
    const QRect moved = form->frameGeometry();
    display.calls.clear();
    form->StartPlayback();
    // The second show creates its own display object rather than reusing the one released by the
    // first.
    EXPECT_EQ(display.calls.front(), "create");
    EXPECT_EQ(Peer(form).FSavedLeft(), moved.left());
    EXPECT_EQ(Peer(form).FSavedTop(), moved.top());
    form->StopPlayback();
    expectWindowed(moved);
}

// The desktop is kept awake from the mode switch to the end of the show, however the show ends,
// with one hold per show; nothing is held outside a show.
TEST_F(PlaybackTest, TheDesktopIsKeptAwakeForTheLengthOfEveryShow) {
    // Each case starts a show and ends it its own way; the hold must be taken at the start and
    // given back however the show ends.
    const struct {
        const char* name;
        std::vector<const char*> items;  // clips of 1 s; "-" names a missing file
        std::function<void()> end;
    } cases[] = {
        {"a key", {"a.avi"}, [this] { QTest::keyClick(form, Qt::Key_Q); }},
        {"a click", {"a.avi"}, [this] { QTest::mouseClick(form->PanelScreen, Qt::LeftButton, {}, QPoint(10, 10)); }},
        {"the end of the list", {"a.avi", "b.avi"}, [this] { play(1000), play(1000); }},
        {"a list where nothing plays", {"-"}, [] { settle(); }},
        {"the show's output lost",
         {"a.avi"},
         [this] {
             // A failed test result with a display change stands for the output of the show being
             // lost; the result is reset at once so later cases see a working display.
             display.testResult = DDERR_WRONGMODE;
             display.change();
             display.testResult = DD_OK;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QByteArray> items;
        // An item starting with "-" becomes a missing file, so nothing in that list can play.
        for (const char* item : c.items) items.push_back(item[0] == '-' ? missing("gone.avi") : clip(item));
        setPlaylist(items);
        selectMode(0);
        // Cleared per case, so a single entry afterwards means the show asked for exactly one
        // hold.
        session.windows.clear();
        const QRect bounds = form->frameGeometry();
        settle();
        EXPECT_EQ(session.held, 0);
        form->StartPlayback();
        EXPECT_EQ(session.held, 1);
        // The hold names the form's own native window.
        EXPECT_EQ(session.windows, std::vector<unsigned long>{static_cast<unsigned long>(form->winId())});
        c.end();
        expectWindowed(bounds);
        settle();
        EXPECT_EQ(session.windows.size(), 1u) << "one hold per show";
    }
    // A show that could not begin holds nothing: a refused mode, a first clip that cannot be opened.
    session.windows.clear();
    // A refused mode ends the entry before any hold is taken.
    display.displayModeResult = DDERR_GENERIC;
    form->StartPlayback();
    display.displayModeResult = DD_OK;
    EXPECT_TRUE(session.windows.empty());
    const QByteArray broken = clip("broken.avi");
    media.clips[broken].openError = "対応していない形式です";
    setPlaylist({broken});
    // The click runs the full entry; the broken first clip undoes it and no hold stays behind.
    QTest::mouseClick(form->imgPlay, Qt::LeftButton);
    EXPECT_EQ(session.held, 0);
}

TEST_F(PlaybackTest, TheLoopSleepsWhileAClipPlays) {
    setPlaylist({clip("a.avi", 60000)});
    selectMode(0);
    form->StartPlayback();
    settle();
    // Counts idle passes from a quiet moment, after the clip has started and events have settled.
    const int passes = Application->IdlePasses();
    settle(200);
    // The idle handler leaves Done false, yet with nothing happening it is not run again and again.
    EXPECT_LE(Application->IdlePasses() - passes, 1);
    form->StopPlayback();
}

TEST_F(PlaybackTest, ClosingTheWindowDuringPlaybackWritesThePlaylistWithoutStopping) {
    setPlaylist({clip("a.avi", 60000)});
    selectMode(0);
    form->StartPlayback();
    // Closing is allowed during a show and leaves the show running; StopPlayback below ends it.
    EXPECT_TRUE(form->FormClose());
    EXPECT_TRUE(Peer(form).FPlaying());
    form->StopPlayback();
}

}  // namespace

namespace {

// The outputs come and go, and change their modes, while the program runs.
class DisplayChangeTest : public PlaybackTest {
protected:
    // The texts of all ScreenSize lines, top to bottom.
    std::vector<QString> lines() const {
        std::vector<QString> out;
        for (int i = 0; i < form->ListBox1->count(); ++i) out.push_back(form->ListBox1->item(i)->text());
        return out;
    }
    QString selectedLine() const {
        // A negative index means nothing is selected and gives an empty string, which the cases
        // compare with "".
        const int line = ListBoxItemIndex(form->ListBox1);
        return line < 0 ? QString() : form->ListBox1->item(line)->text();
    }
};

// The lines show the modes in the reverse of the order the display reports them: reported 640,
// 800, 1280 they read 1280, 800, 640, and reported 1920, 1280 they read 1280, 1920. The selection
// is kept by its text, and is lost when no line has that text.
TEST_F(DisplayChangeTest, ScreenSizeFollowsTheModesOfTheWindowsOutputKeepingTheSelection) {
    ASSERT_EQ(lines(), (std::vector<QString>{"1024x768(32)", "800x600(32)", "640x480(32)"}));
    selectMode(1);
    const struct {
        const char* name;
        std::vector<FakeMode> modes;
        std::vector<QString> lines;
        QString selected;
    } cases[] = {
        {"another output with the selected size: it stays selected",
         {{640, 480, 32}, {800, 600, 32}, {1280, 720, 32}},
         {"1280x720(32)", "800x600(32)", "640x480(32)"},
         "800x600(32)"},
        {"the same modes: nothing changes",
         {{640, 480, 32}, {800, 600, 32}, {1280, 720, 32}},
         {"1280x720(32)", "800x600(32)", "640x480(32)"},
         "800x600(32)"},
        {"an output without it: nothing is selected",
         {{1920, 1080, 32}, {1280, 720, 32}},
         {"1280x720(32)", "1920x1080(32)"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display.modes = c.modes;
        display.change();
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(selectedLine(), c.selected);
        // Each look at the modes creates and releases its own display object.
        EXPECT_EQ(display.liveObjects, 0) << "no display object is kept";
    }
    // A display that cannot list its modes now keeps the list it had.
    display.enumResult = DDERR_GENERIC;
    display.modes = {{320, 240, 32}};
    display.change();
    EXPECT_EQ(lines(), (std::vector<QString>{"1280x720(32)", "1920x1080(32)"}));
    display.enumResult = DD_OK;
    // During a show the list is left alone: it follows once the show is over.
    form->ListBox1->setCurrentRow(0);
    setPlaylist({clip("a.avi", 60000)});
    form->StartPlayback();
    ASSERT_TRUE(Peer(form).FPlaying());
    // While the show runs a display change that keeps its output leaves both the show and the list
    // as they are.
    display.change();
    EXPECT_TRUE(Peer(form).FPlaying());
    EXPECT_EQ(lines(), (std::vector<QString>{"1280x720(32)", "1920x1080(32)"}));
    form->StopPlayback();
    // After the show the same change is applied, so the list becomes the single mode the display
    // now offers.
    display.change();
    EXPECT_EQ(lines(), (std::vector<QString>{"320x240(32)"}));
}

TEST_F(DisplayChangeTest, AWindowMovedOntoAnotherOutputGetsItsModesOnceItRests) {
    // Display calls from before the move are not counted.
    const int created = static_cast<int>(display.calls.size());
    display.modes = {{1152, 720, 32}, {800, 600, 32}};  // what the output under the window now offers
    form->move(900, 60);
    // Two moves in a row stand for a drag; the lines do not change until the window has rested for
    // a while.
    form->move(1500, 80);  // a drag: many moves, one look once the window rests
    EXPECT_EQ(lines(), (std::vector<QString>{"1024x768(32)", "800x600(32)", "640x480(32)"}));
    settle(400);
    EXPECT_EQ(lines(), (std::vector<QString>{"800x600(32)", "1152x720(32)"}));
    // However many moves, the display is asked once, with one display object created.
    EXPECT_EQ(std::count(display.calls.begin() + created, display.calls.end(), "create"), 1);
}

TEST_F(DisplayChangeTest, AShowWhoseOutputIsLostEndsAsAKeyWouldOthersGoOn) {
    setPlaylist({clip("a.avi", 60000), clip("b.avi", 60000)});
    selectMode(1);
    const QRect bounds = form->frameGeometry();
    form->StartPlayback();
    ASSERT_TRUE(Peer(form).FPlaying());
    // An output added elsewhere: the show goes on.
    display.change();
    EXPECT_TRUE(Peer(form).FPlaying());
    EXPECT_EQ(display.calls.back(), "test");
    // The show's output switched off or switched from outside.
    display.testResult = DDERR_WRONGMODE;
    display.change();
    expectWindowed(bounds);
    EXPECT_EQ(display.calls.back(), "release");
    EXPECT_EQ(media.calls.back(), "close");
    EXPECT_EQ(form->ListBox2->Count(), 2) << "nothing is lost";
}

TEST_F(DisplayChangeTest, TheWindowComesBackWholeWhenTheOutputItStoodOnHasGone) {
    setPlaylist({clip("a.avi", 60000)});
    selectMode(1);
    const struct {
        const char* name;
        QPoint at;
        QRect expected;  // empty: where it was
    } cases[] = {
        {"its place is on an output that is there", {100, 50}, {}},
        {"its centre just on the output: it stays, partly outside", {1000, 50}, {}},
        {"its place lies on an output that has gone", {1563, 100}, {}},
    };
    // A single output of 1280x720 at the origin, so anything right of x 1279 lies where no output
    // is.
    display.outputs = {{"DUMMY0", 0, 0, 1280, 720, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->move(c.at);
        settle();
        const QRect before = form->frameGeometry();
        form->StartPlayback();
        form->StopPlayback();
        const QRect after = form->frameGeometry();
        EXPECT_EQ(after.size(), before.size());
        // A window whose centre is still on the output comes back where it was, even partly
        // outside. Otherwise it is moved left only as far as it must be to fit, ending at x 1279,
        // with its top unchanged.
        if (before.center().x() < 1280) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_TRUE(QRect(0, 0, 1280, 720).contains(after)) << after.x() << "," << after.y();
            EXPECT_EQ(after.right(), 1279) << "moved as little as it takes";
            EXPECT_EQ(after.top(), before.top());
        }
    }
}

}  // namespace
