// Playback tells the media player which file comes next while a clip plays, so that the
// player can get it ready: the item below, the first one after the last when looping, and
// nothing when playback ends after the clip.
#include "FormFixture.h"

#include <QCheckBox>
#include <QTemporaryDir>

#include <fstream>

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

    QByteArray clip(const std::string& name) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromStdString(name)));
        std::ofstream(path.constData()) << "movie";
        media.clips[path] = FakeClip{1000, std::nullopt, true};
        return path;
    }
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

}  // namespace
