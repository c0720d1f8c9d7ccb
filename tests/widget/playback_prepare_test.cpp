// Playback tells the media player which file comes next while a clip plays, so that the
// player can get it ready: the item below, the first one after the last when looping, and
// nothing when playback ends after the clip.
#include "FormFixture.h"
#include "TfrmMainPeer.h"

#include <QCheckBox>
#include <QTemporaryDir>

#include <fstream>
#include <functional>

namespace {

using Names = std::vector<std::string>;

class PrepareNextTest : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(createForm(), -1);
        form->ListBox1->setCurrentRow(0);
    }

public:
    QByteArray clip(const std::string& name) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromStdString(name)));
        std::ofstream(path.constData()) << "movie";
        media.clips[path] = FakeClip{1000, std::nullopt, true};
        return path;
    }

protected:
    void setPlaylist(const Names& names) {
        std::vector<QByteArray> items;
        for (const auto& name : names) items.push_back(clip(name));
        form->ListBox2->Replace(items);
    }
    // The names asked for, without their folder ("" for nothing next).
    Names prepared() const {
        Names out;
        for (const auto& path : media.prepared) out.push_back(path.empty() ? "" : path.substr(dir.path().size() + 1));
        return out;
    }
    void play(int ms) {
        media.advance(ms);
        settle();
    }

    QTemporaryDir dir;
};

TEST_F(PrepareNextTest, TheFirstClipAsksForTheItemThatWillFollowIt) {
    const struct {
        const char* name;
        Names items;
        int selected;
        bool loop;
        Names expected;
    } cases[] = {
        {"middle item", {"a.avi", "b.avi", "c.avi"}, 1, false, {"c.avi"}},
        {"middle item, looping", {"a.avi", "b.avi", "c.avi"}, 1, true, {"c.avi"}},
        {"last item, no loop: nothing", {"a.avi", "b.avi", "c.avi"}, 2, false, {}},
        {"last item, looping: the first", {"a.avi", "b.avi", "c.avi"}, 2, true, {"a.avi"}},
        {"single item, no loop: nothing", {"a.avi"}, 0, false, {}},
        {"single item, looping: itself", {"a.avi"}, 0, true, {"a.avi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media.prepared.clear();
        setPlaylist(c.items);
        form->ListBox2->SetItemIndex(c.selected);
        form->CheckBoxLoop->setChecked(c.loop);
        form->StartPlayback();
        settle();
        EXPECT_EQ(prepared(), c.expected);
        form->StopPlayback();
    }
}

TEST_F(PrepareNextTest, EachClipAsksForTheOneAfterIt) {
    setPlaylist({"a.avi", "b.avi", "c.avi"});
    form->CheckBoxLoop->setChecked(true);
    form->StartPlayback();
    for (int i = 0; i < 4; ++i) play(1000);
    // a plays (b next), b (c next), c (a next), a (b next), b (c next).
    EXPECT_EQ(prepared(), (Names{"b.avi", "c.avi", "a.avi", "b.avi", "c.avi"}));
    EXPECT_EQ(form->ListBox2->ItemIndex(), 1);
}

TEST_F(PrepareNextTest, AnItemDroppedDuringTheLastClipBecomesTheNext) {
    // The last clip had nothing after it; a file dropped onto the window while it plays is
    // played next, so it is the one to prepare, at once.
    setPlaylist({"a.avi"});
    form->StartPlayback();
    settle();
    EXPECT_TRUE(prepared().empty());
    form->WMDropFiles({clip("late.avi")});
    settle();
    EXPECT_EQ(prepared(), (Names{"late.avi"}));

    // Looping over one item: the item itself, until a dropped file comes after it.
    form->StopPlayback();
    media.prepared.clear();
    setPlaylist({"a.avi"});
    form->ListBox2->SetItemIndex(0);
    form->CheckBoxLoop->setChecked(true);
    form->StartPlayback();
    settle();
    form->WMDropFiles({clip("late.avi")});
    settle();
    EXPECT_EQ(prepared(), (Names{"a.avi", "late.avi"}));
}

// At every change of clip, the file the player was asked to hold ready is the file the idle
// handler opens next, and nothing held ready means that playback ends: were the two to work out
// the next item each in its own way, the swap would fall back, unseen, to opening the file cold.
TEST_F(PrepareNextTest, TheClipHeldReadyIsTheOneThatPlaysNext) {
    const struct {
        const char* name;
        Names items;
        int selected;
        bool loop;
        int changeAt;  // before the clip change of this number, `change` runs; -1 for never
        std::function<void(TfrmMain*, PrepareNextTest*)> change;
    } cases[] = {
        {"down the list, no loop", {"a.avi", "b.avi", "c.avi"}, 0, false, -1, {}},
        {"round the loop", {"a.avi", "b.avi", "c.avi"}, 1, true, -1, {}},
        {"one item looping", {"a.avi"}, 0, true, -1, {}},
        {"the selection lost during a clip",
         {"a.avi", "b.avi", "c.avi"},
         1,
         true,
         1,
         [](TfrmMain* form, PrepareNextTest*) { form->ListBox2->SetItemIndex(-1); }},
        {"a file dropped during the last clip",
         {"a.avi", "b.avi"},
         0,
         false,
         1,
         [](TfrmMain* form, PrepareNextTest* test) { form->WMDropFiles({test->clip("late.avi")}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media.prepared.clear();
        media.calls.clear();
        setPlaylist(c.items);
        form->ListBox2->SetItemIndex(c.selected);
        form->CheckBoxLoop->setChecked(c.loop);
        form->StartPlayback();
        settle();
        std::size_t preparedForThisClip = 0;  // the entries of media.prepared made before this clip
        for (int change = 0; change < 6 && Peer(form).FPlaying(); ++change) {
            SCOPED_TRACE("clip change " + std::to_string(change));
            if (change == c.changeAt) {
                c.change(form, this);
                settle();
            }
            const std::string heldReady = media.prepared.size() > preparedForThisClip ? media.prepared.back() : "";
            const std::size_t callsBefore = media.calls.size();
            preparedForThisClip = media.prepared.size();  // what is asked for from here on is for the next clip
            play(1000);
            std::string opened;
            for (std::size_t i = callsBefore; i < media.calls.size(); ++i)
                if (media.calls[i].rfind("open ", 0) == 0) opened = media.calls[i].substr(5);
            EXPECT_EQ(opened, heldReady);
            EXPECT_EQ(Peer(form).FPlaying(), !heldReady.empty());
        }
        form->StopPlayback();
    }
}

}  // namespace
