// Editing the playlist in the main window: the move triangles, delete, clear, the add dialog
// and drops, with the selection that playback relies on afterwards.
#include "Exception.h"
#include "FileDialogs.h"
#include "FormFixture.h"
#include "ListFile.h"
#include "TPlaylistBox.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <cctype>
#include <functional>
#include <string>

namespace {

using Items = std::vector<QByteArray>;

class PlaylistEditing : public FormFixture {
public:
    // The cases' actions reach the window through the fixture.
    TfrmMain* window() const { return form; }

protected:
    // ASSERT in SetUp stops the case before its body runs, so no test body ever touches a missing
    // window; createForm must answer -1 here.
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_EQ(createForm(), -1);
    }
    // The add-dialog case installs a runner whose lambda holds a reference to a local counter;
    // clearing the runner here keeps it from outliving that case and reaching the next test.
    void TearDown() override {
        TFileDialogSettings::SetRunner({});
        FormFixture::TearDown();
    }

    // The order matters: the index is set after Replace, so it refers to the new items; -1 means
    // no selection, as the case tables use it.
    void fill(const Items& items, int selected) {
        form->ListBox2->Replace(items);
        form->ListBox2->SetItemIndex(selected);
    }
    Items items() const { return form->ListBox2->Items(); }
    int selected() const { return form->ListBox2->ItemIndex(); }

public:
    // Events go through sendEvent, so the handler has run when this returns. The buttons field
    // equals the pressed button, which is the state during a press, and the type parameter lets
    // doubleClick reuse this for MouseButtonDblClick.
    static void press(QWidget* target, Qt::MouseButton button, QEvent::Type type = QEvent::MouseButtonPress) {
        const QPointF at(2, 2);
        QMouseEvent event(type, at, target->mapToGlobal(at), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    static void release(QWidget* target, Qt::MouseButton button) {
        const QPointF at(2, 2);
        // After a release no button is held, so the buttons field is Qt::NoButton.
        QMouseEvent event(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
    static void click(QWidget* target, Qt::MouseButton button = Qt::LeftButton) {
        press(target, button);
        release(target, button);
    }
    // What a double click delivers: press, release, double-click press, release.
    static void doubleClick(QWidget* target) {
        // The handler thus sees two presses, which is why the table expects a double click to move
        // an item two places.
        click(target);
        press(target, Qt::LeftButton, QEvent::MouseButtonDblClick);
        release(target, Qt::LeftButton);
    }
    // Sent to ListBox2 itself, not to the window; autoRepeat marks the events a held key produces.
    void key(int code, Qt::KeyboardModifiers modifiers, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers, QString(), autoRepeat);
        QCoreApplication::sendEvent(window()->ListBox2, &event);
    }
};

// Worked example, "up" with selection 2 in a,b,c,d: c swaps with b, giving a,c,b,d, and the
// selection follows c to 1. "double click up" from 3 moves d to 2 and then to 1, giving a,d,b,c.
// Any button moves, and the move happens on the press, before any release.
TEST_F(PlaylistEditing, MovesFollowTheSelectionTable) {
    const Items abcd{"a", "b", "c", "d"};
    const struct {
        const char* name;
        int selectedBefore;
        std::function<void(PlaylistEditing&)> action;
        Items after;
        int selectedAfter;
    } cases[] = {
        {"up", 2, [](PlaylistEditing& t) { click(t.window()->imgUe); }, {"a", "c", "b", "d"}, 1},
        {"up at the top", 0, [](PlaylistEditing& t) { click(t.window()->imgUe); }, abcd, 0},
        {"up without selection", -1, [](PlaylistEditing& t) { click(t.window()->imgUe); }, abcd, -1},
        {"up with the right button",
         2,
         [](PlaylistEditing& t) { click(t.window()->imgUe, Qt::RightButton); },
         {"a", "c", "b", "d"},
         1},
        {"up with the middle button",
         3,
         [](PlaylistEditing& t) { click(t.window()->imgUe, Qt::MiddleButton); },
         {"a", "b", "d", "c"},
         2},
        {"up on a press, before the release",
         1,
         [](PlaylistEditing& t) { press(t.window()->imgUe, Qt::LeftButton); },
         {"b", "a", "c", "d"},
         0},
        {"double click up moves twice",
         3,
         [](PlaylistEditing& t) { doubleClick(t.window()->imgUe); },
         {"a", "d", "b", "c"},
         1},
        {"down", 1, [](PlaylistEditing& t) { click(t.window()->imgSita); }, {"a", "c", "b", "d"}, 2},
        {"down at the bottom", 3, [](PlaylistEditing& t) { click(t.window()->imgSita); }, abcd, 3},
        {"down without selection", -1, [](PlaylistEditing& t) { click(t.window()->imgSita); }, abcd, -1},
        {"double click down moves twice",
         0,
         [](PlaylistEditing& t) { doubleClick(t.window()->imgSita); },
         {"b", "c", "a", "d"},
         2},
        {"up then down restores", 2,
         [](PlaylistEditing& t) {
             click(t.window()->imgUe);
             click(t.window()->imgSita);
         },
         abcd, 2},
    };
    // Each case refills a,b,c,d with its own selection, so no case depends on the one before;
    // SCOPED_TRACE names the failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(abcd, c.selectedBefore);
        c.action(*this);
        EXPECT_EQ(items(), c.after);
        EXPECT_EQ(selected(), c.selectedAfter);
    }
}

TEST_F(PlaylistEditing, DeleteRemovesTheSelectedItemAndLeavesNoSelection) {
    const Items abcd{"a", "b", "c", "d"};
    const struct {
        const char* name;
        int selectedBefore;
        std::function<void(PlaylistEditing&)> action;
        Items after;
        // Defaults to -1, so only "another key" names a selection after the action.
        int selectedAfter = -1;
    } cases[] = {
        {"Delete picture", 1, [](PlaylistEditing& t) { click(t.window()->imgDelete); }, {"a", "c", "d"}},
        {"Delete picture, no selection", -1, [](PlaylistEditing& t) { click(t.window()->imgDelete); }, abcd},
        {"Delete key", 3, [](PlaylistEditing& t) { t.key(Qt::Key_Delete, Qt::NoModifier); }, {"a", "b", "c"}},
        {"Shift+Delete", 0, [](PlaylistEditing& t) { t.key(Qt::Key_Delete, Qt::ShiftModifier); }, {"b", "c", "d"}},
        {"Ctrl+Delete", 1, [](PlaylistEditing& t) { t.key(Qt::Key_Delete, Qt::ControlModifier); }, {"a", "c", "d"}},
        {"Alt+Delete", 2, [](PlaylistEditing& t) { t.key(Qt::Key_Delete, Qt::AltModifier); }, {"a", "b", "d"}},
        {"Delete key, no selection", -1, [](PlaylistEditing& t) { t.key(Qt::Key_Delete, Qt::NoModifier); }, abcd},
        {"Delete held down removes one item",
         1,
         [](PlaylistEditing& t) {
             // The first press removes b and clears the selection; the two auto-repeat presses
             // that follow must still leave a,c,d.
             t.key(Qt::Key_Delete, Qt::NoModifier);
             t.key(Qt::Key_Delete, Qt::NoModifier, true);
             t.key(Qt::Key_Delete, Qt::NoModifier, true);
         },
         {"a", "c", "d"}},
        {"another key", 1, [](PlaylistEditing& t) { t.key(Qt::Key_Backspace, Qt::NoModifier); }, abcd, 1},
        {"Clear", 2, [](PlaylistEditing& t) { click(t.window()->imgClear); }, {}},
        {"Clear, no selection", -1, [](PlaylistEditing& t) { click(t.window()->imgClear); }, {}},
    };
    // Same pattern as the move table: refill, act, then compare both the items and the selection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(abcd, c.selectedBefore);
        c.action(*this);
        EXPECT_EQ(items(), c.after);
        EXPECT_EQ(selected(), c.selectedAfter);
    }
}

TEST_F(PlaylistEditing, AddedFilesAreAppendedInTheDialogsOrderWithoutMovingTheSelection) {
    int shown = 0;
    // Replaces the real dialog: each click calls this runner, and shown tells the calls apart (1:
    // three files, 2: cancel, 3: a duplicate).
    TFileDialogSettings::SetRunner([&](TFileDialogSettings& dialog) -> Items {
        ++shown;
        EXPECT_TRUE(dialog.multiSelect);
        if (shown == 1) return {"/m/z.avi", "/m/y.mpg", "/m/a.avi"};
        if (shown == 2) return {};  // cancelled
        return {"/m/a.avi"};        // already in the list: a second item for it
    });
    fill({"first"}, 0);
    click(form->imgAddFile);
    // Appended in the order the dialog gave them, z before y before a, not sorted, after the
    // existing item.
    EXPECT_EQ(items(), (Items{"first", "/m/z.avi", "/m/y.mpg", "/m/a.avi"}));
    EXPECT_EQ(selected(), 0);
    // lastPath takes the first returned path, not the last one.
    EXPECT_EQ(form->OpenDialog1->lastPath, "/m/z.avi");  // the next use starts there

    click(form->imgAddFile);
    // The empty answer appends nothing and leaves lastPath as it was.
    EXPECT_EQ(items().size(), 4u);
    EXPECT_EQ(form->OpenDialog1->lastPath, "/m/z.avi");

    click(form->imgAddFile);
    // A duplicate is appended as a further item, and the selection stays at 0.
    EXPECT_EQ(items(), (Items{"first", "/m/z.avi", "/m/y.mpg", "/m/a.avi", "/m/a.avi"}));
    EXPECT_EQ(selected(), 0);
}

TEST_F(PlaylistEditing, DroppedFilesAndFoldersAreAppendedAsBytes) {
    fill({"first", "second"}, 1);
    // 3 + 400 + 4 = 407 bytes, a name far longer than a usual one.
    const QByteArray longName = "/m/" + QByteArray(400, 'n') + ".avi";
    QMimeData data;
    // The uri-list carries a name with bytes that are not valid UTF-8 (%FF%FE), an http URL, a
    // folder with its trailing slash and the long name.
    data.setData("text/uri-list", "file:///m/%FF%FE.avi\r\nhttp://example.org/x.avi\r\nfile:///m/folder/\r\nfile://" +
                                      longName + "\r\n");
    const QPointF at(form->width() / 2.0, form->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &enter);
    // The drop is sent only after the window has accepted the drag enter, as a real drag needs.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form, &drop);

    // Percent-escapes are decoded to raw bytes, the http entry is left out, the folder keeps its
    // slash, and the selection stays at 1.
    EXPECT_EQ(items(), (Items{"first", "second", "/m/\xff\xfe.avi", "/m/folder/", longName}));
    EXPECT_EQ(selected(), 1);
    // Shown readably, kept exactly.
    EXPECT_EQ(form->ListBox2->model()->index(2, 0).data().toString(), QStringLiteral("/m/\\xff\\xfe.avi"));
}

TEST_F(PlaylistEditing, ALongItemIsShownCutShortAndKeptWhole) {
    // Three million bytes of 'a'; japanese below comes to 300000 bytes.
    const QByteArray ascii(3 * 1000 * 1000, 'a');
    QByteArray japanese;
    for (int i = 0; i < 100000; ++i) japanese += "\xe5\x86\x8d";  // 再, three bytes each
    fill({ascii, japanese, "/m/\xff short.avi"}, -1);
    // Reads the display role of a row, which is what the list shows, as opposed to Items(), which
    // gives the stored bytes.
    const auto shown = [&](int row) { return form->ListBox2->model()->index(row, 0).data().toString(); };
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(shown(0), QString(PlaylistModel::kShownBytes, QLatin1Char('a')) + ellipsis);
    // Cut at a character's start: 341 whole characters, no stray byte shown as \xNN.
    EXPECT_EQ(shown(1), QString(PlaylistModel::kShownBytes / 3, QChar(0x518d)) + ellipsis);
    // A short item gets no ellipsis; only its invalid byte is shown as an escape.
    EXPECT_EQ(shown(2), QStringLiteral("/m/\\xff short.avi"));
    // Cutting is only for display: each item comes back byte for byte.
    EXPECT_EQ(items(), (Items{ascii, japanese, "/m/\xff short.avi"}));
}

// Names that a list file cannot hold (a line end or a zero byte would split them, or cut
// the list, when the file is read back), at every way into the playlist: they are left out
// and named in one message, and the rest are appended; the list then survives a close and
// a load unchanged.
struct Entrance {
    // Also becomes the parameter's test name, after the generator below keeps only its letters and
    // digits.
    const char* name;
    // Starts the window and hands it the names the way this entrance does.
    std::function<void(FormFixture& fixture, TfrmMain*& form, const Items& names)> deliver;
};

// Each entrance lambda gets the fixture as FormFixture& and casts it back to this class to reach
// create, which forwards to createForm.
class PlaylistEntrances : public FormFixture, public testing::WithParamInterface<Entrance> {
public:
    int create(const Items& arguments) { return createForm(arguments); }

protected:
    // The add-dialog entrance installs a runner; it is cleared before the base fixture's teardown.
    void TearDown() override {
        TFileDialogSettings::SetRunner({});
        FormFixture::TearDown();
    }
};

// Keeps '/' as is and percent-encodes other reserved bytes, so \n, \r and \0 in a name become %0A,
// %0D and %00 and cannot split the \r\n-separated uri-list.
QByteArray percentEncoded(const QByteArray& path) { return QByteArray("file://") + path.toPercentEncoding("/"); }

const Entrance kEntrances[] = {
    {"arguments", [](FormFixture& f, TfrmMain*&,
                     const Items& names) { ASSERT_EQ(static_cast<PlaylistEntrances&>(f).create(names), -1); }},
    {"drop",
     [](FormFixture& f, TfrmMain*& form, const Items& names) {
         // The window starts empty; the names come in only through the drop.
         ASSERT_EQ(static_cast<PlaylistEntrances&>(f).create({}), -1);
         QByteArray list;
         for (const QByteArray& name : names) list += percentEncoded(name) + "\r\n";
         QMimeData data;
         data.setData("text/uri-list", list);
         const QPointF at(form->width() / 2.0, form->height() / 2.0);
         QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QCoreApplication::sendEvent(form, &enter);
         QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QCoreApplication::sendEvent(form, &drop);
     }},
    {"add dialog",
     [](FormFixture& f, TfrmMain*& form, const Items& names) {
         ASSERT_EQ(static_cast<PlaylistEntrances&>(f).create({}), -1);
         // The runner answers every call with the captured names.
         TFileDialogSettings::SetRunner([names](TFileDialogSettings&) { return names; });
         PlaylistEditing::click(form->imgAddFile);
     }},
};

TEST_P(PlaylistEntrances, NamesWithLineEndsOrZeroBytesAreRefusedTogether) {
    // The explicit length of 16 keeps the bytes after the zero; without it the array would stop at
    // "/m/zero".
    const QByteArray zero("/m/zero\0byte.avi", 16);
    const Items names{"/m/good one.avi", "/m/new\nline.avi", "/m/after.avi", "/m/cr\rname.mpg", zero, "/m/last.avi"};
    GetParam().deliver(*this, form, names);
    // deliver receives form by reference, so this checks that the entrance actually created a
    // window.
    ASSERT_NE(form, nullptr);

    const Items kept{"/m/good one.avi", "/m/after.avi", "/m/last.avi"};
    EXPECT_EQ(form->ListBox2->Items(), kept);
    // Three refused names, but exactly one message, and it must be an error.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].text,
              ErrorBoxText(UnlistableItemsMessage({"/m/new\nline.avi", "/m/cr\rname.mpg", zero}).toStdString()));
    // Each refused byte appears in the message as \xNN, so the names are readable.
    for (const char* readable : {"/m/new\\x0aline.avi", "/m/cr\\x0dname.mpg", "/m/zero\\x00byte.avi"})
        EXPECT_TRUE(messages[0].text.contains(QString::fromUtf8(readable))) << messages[0].text.toStdString();

    // What was shown is what comes back.
    form->close();
    // settle lets the close finish, so the auto-save file has been written before it is loaded
    // back.
    settle();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(LoadListFile(QByteArray::fromStdString(AutoSavePathOfThisProcess())), kept);
}

// Test names may hold only letters, digits and underscores, so "add dialog" becomes "adddialog".
INSTANTIATE_TEST_SUITE_P(EveryWayIn, PlaylistEntrances, testing::ValuesIn(kEntrances),
                         [](const testing::TestParamInfo<Entrance>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

TEST(PlaylistBox, RefusesWhatAListFileCannotHold) {
    TPlaylistBox box;
    box.Replace({"a"});
    // Refusal is by exception, at the box itself and not only at the window's entrances.
    EXPECT_THROW(box.Append("b\nc"), Exception);
    // The whole Replace is refused: "x" is not kept either, and the earlier list stays.
    EXPECT_THROW(box.Replace({"x", QByteArray("y\0", 2)}), Exception);
    EXPECT_EQ(box.Items(), Items{"a"});
}

TEST(UnlistableItems, OneMessageOfReadableSize) {
    Items many;
    // 25 names, each ending in \n and so unlistable; the first is then swapped for a 300000-byte
    // one.
    for (int i = 0; i < 25; ++i) many.push_back("/m/" + QByteArray::number(i) + "\n");
    many[0] = "/m/" + QByteArray(300000, 'x') + "\n";
    const QByteArray message = UnlistableItemsMessage(many);
    // The message stays under 2000 bytes even with the 300000-byte name in it.
    EXPECT_LT(message.size(), 2000);
    EXPECT_TRUE(
        message.startsWith("次のファイル名は改行またはヌル文字を含むため、プレイリストに追加できません:\n/m/xxx"));
    // The long name is cut and ends with an ellipsis, followed by name 1 with its \n shown as
    // \x0a.
    EXPECT_TRUE(message.contains("x…\n/m/1\\x0a\n"));
    // Names 0 to 9 are listed and the other 15 (25 − 10) are only counted.
    EXPECT_TRUE(message.endsWith("\n/m/9\\x0a\nほか 15 件"));
}

}  // namespace
