// The playlist's files in the main window: the auto-save playlist file at start-up and close,
// the command-line arguments, and the Load and Save commands with their failures.
#include "FileDialogs.h"
#include "FormFixture.h"
#include "ListFile.h"
#include "TPlaylistBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Items = std::vector<QByteArray>;

QByteArray readFile(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    // Returns a marker instead of failing, so a mismatch prints as an ordinary comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QByteArray& path, const QByteArray& bytes) {
    QFile f(QFile::decodeName(path));
    // Truncate replaces whatever the file held; the write must take every byte.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// SetUp creates no window, so each test can prepare the auto-save path before createForm reads it.
class PlaylistFiles : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        // The auto-save path belongs to this process and is reused by every test, which is why
        // TearDown removes what a test left there.
        autoSave = QByteArray::fromStdString(AutoSavePathOfThisProcess());
    }
    // The dialog runner and the list-file writer are restored first; then the read-only mode is
    // undone and a folder at the auto-save path is removed, before the base fixture's teardown.
    void TearDown() override {
        TFileDialogSettings::SetRunner({});
        SetListFileWriter({});
        ::chmod(autoSave.constData(), 0644);
        QDir().rmdir(QFile::decodeName(autoSave));
        FormFixture::TearDown();
    }

    Items items() const { return form->ListBox2->Items(); }
    QString box(const QByteArray& message) const { return ErrorBoxText(message.toStdString()); }
    std::vector<QString> errorTexts() const {
        std::vector<QString> texts;
        // Only errors are kept; questions and other kinds of message are left out.
        for (const ShownMessage& m : messages)
            if (m.kind == MessageKind::Error) texts.push_back(m.text);
        return texts;
    }
    // Closes the window as the user does; true when it went away.
    bool closeWindow() {
        form->close();
        settle();
        // A close that was refused leaves the window visible, so false means the window stayed.
        return !form->isVisible();
    }
    // The dialog answers with this path (empty: cancelled).
    static void answer(const QByteArray& path) {
        // An empty path becomes an empty list, which the dialog code takes as a cancel.
        TFileDialogSettings::SetRunner([path](TFileDialogSettings&) { return path.isEmpty() ? Items{} : Items{path}; });
    }
    // A click on a picture, through the event boundary that shows what a handler raises.
    static void click(QWidget* picture) {
        const QPointF at(2, 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // Both events go through sendEvent, so the handler and any error box have run when this
        // returns.
        QCoreApplication::sendEvent(picture, &press);
        QCoreApplication::sendEvent(picture, &release);
    }
    // temp("") gives the folder with a trailing slash, which serves as the scratch prefix.
    QByteArray temp(const char* name) const { return QFile::encodeName(dir.path()) + '/' + name; }

    QByteArray autoSave;
    QTemporaryDir dir;
};

TEST_F(PlaylistFiles, ArgumentsFollowTheAutoSaveItemsAndAreSavedWithThemAtClose) {
    // Holds a \r\n line end, an empty line and a bare \n line end.
    writeFile(autoSave, "/stored/one.avi\r\n\r\n/stored/\xff.mpg\n");
    ASSERT_EQ(createForm({"rel/arg one.avi", "/abs/\xfe\xff.mpeg", "", "after the empty one"}), -1);
    // The empty stored line stays an item; of the four arguments only the two before the empty one
    // are added.
    EXPECT_EQ(items(), (Items{"/stored/one.avi", "", "/stored/\xff.mpg", "rel/arg one.avi", "/abs/\xfe\xff.mpeg"}));
    // Start-up leaves no item selected.
    EXPECT_EQ(form->ListBox2->ItemIndex(), -1);

    EXPECT_TRUE(closeWindow());
    // Every line is written back with \r\n, including the one that was read with a bare \n.
    EXPECT_EQ(readFile(autoSave),
              "/stored/one.avi\r\n\r\n/stored/\xff.mpg\r\nrel/arg one.avi\r\n/abs/\xfe\xff.mpeg\r\n");
    EXPECT_TRUE(messages.empty());
}

// With no auto-save file there is nothing to load and no error.
TEST_F(PlaylistFiles, WithoutAnAutoSaveFileTheFirstCloseCreatesIt) {
    ASSERT_EQ(createForm({"a.avi"}), -1);
    EXPECT_EQ(items(), Items{"a.avi"});
    EXPECT_TRUE(closeWindow());
    EXPECT_EQ(readFile(autoSave), "a.avi\r\n");
}

TEST_F(PlaylistFiles, EmptyPlaylistClosesToAnEmptyFile) {
    writeFile(autoSave, "a\r\n");
    ASSERT_EQ(createForm(), -1);
    // Clears the list so the close has nothing to write.
    form->imgClearClick();
    EXPECT_TRUE(closeWindow());
    // The close writes an empty file rather than leaving the old "a\r\n" in place.
    EXPECT_EQ(QFileInfo(QFile::decodeName(autoSave)).size(), 0);
}

TEST_F(PlaylistFiles, AutoSaveFolderIsNotLoadedAndEveryCloseFailsWithTheCreateError) {
    // A folder at the auto-save path is neither loaded nor reported at start-up.
    ASSERT_TRUE(QDir().mkdir(QFile::decodeName(autoSave)));
    ASSERT_EQ(createForm({"x"}), -1);
    EXPECT_EQ(items(), Items{"x"});
    EXPECT_TRUE(messages.empty());

    EXPECT_FALSE(closeWindow());  // "いいえ": the window stays
    EXPECT_FALSE(closeWindow());
    // Each failed close shows the same create error once and asks one question.
    EXPECT_EQ(errorTexts(), (std::vector<QString>(2, box(CreateErrorMessage(autoSave)))));
    EXPECT_EQ(questions.size(), 2u);
}

// What is at the auto-save file's path when the window closes, and what must still be there
// afterwards: its kind, bytes and mode.
struct HostileAutoSave {
    const char* name;
    // Creates the thing at the auto-save path; scratch is the temporary folder, for a link target.
    std::function<void(const QByteArray& path, const QByteArray& scratch)> make;
};

struct Left {
    // '-' stands for nothing at the path, as leftAt returns it.
    char kind = '?';   // f: regular file, d: folder, p: FIFO, l: link
    QByteArray bytes;  // a file's bytes, a link's target
    mode_t mode = 0;
    // The defaulted comparison checks kind, bytes and mode together.
    bool operator==(const Left&) const = default;
};

Left leftAt(const QByteArray& path) {
    struct stat st {};
    Left left;
    // lstat examines a link itself rather than following it; a missing path gives the '-' entry.
    if (::lstat(path.constData(), &st) != 0) return {'-', {}, 0};
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    left.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
        left.kind = 'f';
        left.bytes = readFile(path);
    } else if (S_ISDIR(st.st_mode)) {
        left.kind = 'd';
    } else if (S_ISFIFO(st.st_mode)) {
        left.kind = 'p';
    } else if (S_ISLNK(st.st_mode)) {
        left.kind = 'l';
        // A link's mode is zeroed so that only its kind and target take part in the comparison.
        left.mode = 0;
        char target[4096];
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        // readlink does not add a terminating zero, so the returned length is used; a failure
        // gives empty bytes.
        left.bytes = QByteArray(target, n > 0 ? n : 0);
    }
    return left;
}

// The mode is printed in octal, and at most 60 bytes of content are shown.
void PrintTo(const Left& left, std::ostream* out) {
    *out << left.kind << " " << std::oct << left.mode << std::dec << " \"" << left.bytes.left(60).toStdString() << '"';
}

// An auto-save file that cannot be written never traps the user: each close shows the create
// error and asks whether to close without saving (a Save to that path fails alike). "いいえ" keeps the window open;
// "はい" closes it. Either way the thing at that path stays exactly as it was.
TEST_F(PlaylistFiles, UnwritableAutoSaveAsksAndEitherAnswerLeavesItAlone) {
    // Four things a write cannot replace: a read-only file, a folder, a FIFO and a link whose
    // target's folder does not exist.
    const HostileAutoSave cases[] = {
        {"read-only file",
         [](const QByteArray& path, const QByteArray&) {
             writeFile(path, "stored\r\n");
             ::chmod(path.constData(), 0444);
         }},
        {"folder of that name",
         [](const QByteArray& path, const QByteArray&) { QDir().mkdir(QFile::decodeName(path)); }},
        {"FIFO", [](const QByteArray& path, const QByteArray&) { ::mkfifo(path.constData(), 0600); }},
        {"dangling link into a missing folder",
         [](const QByteArray& path, const QByteArray& scratch) {
             ::symlink((scratch + "/missing/zukineo.INI").constData(), path.constData());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A snapshot is taken right after making the thing, and every later step is compared with
        // it.
        c.make(autoSave, temp(""));
        const Left before = leftAt(autoSave);
        // Stops if the thing could not be made at all.
        ASSERT_NE(before.kind, '-');
        ASSERT_EQ(createForm({"new"}), -1);
        // Drops the start-up messages so only the Save's count.
        messages.clear();

        // The Save command to the same path fails the same way and changes nothing.
        answer(autoSave);
        click(form->imgSave);
        EXPECT_EQ(errorTexts(), std::vector<QString>{box(CreateErrorMessage(autoSave))});
        EXPECT_EQ(leftAt(autoSave), before);
        messages.clear();

        // This is the answer to the next question: "いいえ".
        answers = {false};
        EXPECT_FALSE(closeWindow());
        EXPECT_EQ(errorTexts(), std::vector<QString>{box(CreateErrorMessage(autoSave))});
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].contains(QStringLiteral("保存せずに終了しますか"))) << questions[0].toStdString();
        EXPECT_EQ(leftAt(autoSave), before);

        answers = {true};
        // With "はい" the window goes, and the thing at the path stays as it was.
        EXPECT_TRUE(closeWindow());
        EXPECT_EQ(questions.size(), 2u);
        EXPECT_EQ(leftAt(autoSave), before);
        // The folder must hold no entry matching .zukineo-*, including hidden and system ones.
        EXPECT_EQ(QDir(QFileInfo(QFile::decodeName(autoSave)).path())
                      .entryList({QStringLiteral(".zukineo-*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
                  QStringList{});

        // The next case starts afresh.
        delete form;
        // Both the fixture's pointer and the global frmMain are nulled along with the deleted
        // window, so the next createForm starts afresh.
        form = nullptr;
        frmMain = nullptr;
        delete Form2;
        Form2 = nullptr;
        questions.clear();
        messages.clear();
        ::chmod(autoSave.constData(), 0644);
        // unlink fails on a folder, which is then removed with rmdir.
        if (::unlink(autoSave.constData()) != 0) QDir().rmdir(QFile::decodeName(autoSave));
    }
}

TEST_F(PlaylistFiles, UnwritableAutoSaveFileKeepsTheWindowOpenUntilTheUserMendsIt) {
    writeFile(autoSave, "stored\r\n");
    ::chmod(autoSave.constData(), 0444);
    ASSERT_EQ(createForm({"new"}), -1);
    // A read-only file is still read: its item comes before the argument.
    EXPECT_EQ(items(), (Items{"stored", "new"}));

    EXPECT_FALSE(closeWindow());
    EXPECT_EQ(errorTexts(), std::vector<QString>{box(CreateErrorMessage(autoSave))});
    // The failed close leaves the file's bytes untouched.
    EXPECT_EQ(readFile(autoSave), "stored\r\n");

    ::chmod(autoSave.constData(), 0644);  // the user mends it and tries again
    EXPECT_TRUE(closeWindow());
    // The retry writes the stored item and the argument, with \r\n line ends.
    EXPECT_EQ(readFile(autoSave), "stored\r\nnew\r\n");
    EXPECT_EQ(questions.size(), 1u);  // only for the close that failed
}

TEST_F(PlaylistFiles, UnreadableAutoSaveFileIsReportedAndNeverOverwrittenNorDroppedSilently) {
    writeFile(autoSave, "precious\r\n");
    // Another program is writing it.
    const int other = ::open(autoSave.constData(), O_RDONLY);
    // While this descriptor holds an exclusive flock, start-up must fail to read the file and
    // report the open error.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    ASSERT_EQ(createForm({"arg"}), -1);
    ::close(other);

    EXPECT_EQ(errorTexts(), std::vector<QString>{box(OpenErrorMessage(autoSave))});
    EXPECT_EQ(items(), Items{"arg"});  // start-up went on
    messages.clear();

    // The session's list would be lost: the user is told and asked.
    answers = {false};
    EXPECT_FALSE(closeWindow());
    // Closing would overwrite a list that was never read, so the user sees this error and is asked
    // first.
    EXPECT_EQ(errorTexts(), std::vector<QString>{box(UnreadAutoSaveMessage(autoSave))});
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(readFile(autoSave), "precious\r\n");

    answers = {true};
    EXPECT_TRUE(closeWindow());
    // Even with "はい" the file keeps its bytes.
    EXPECT_EQ(readFile(autoSave), "precious\r\n");
}

TEST_F(PlaylistFiles, UnreadableAutoSaveFileWithAnEmptyListClosesWithoutAsking) {
    writeFile(autoSave, "precious\r\n");
    const int other = ::open(autoSave.constData(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // No arguments, so the list is empty and closing has nothing to lose.
    ASSERT_EQ(createForm(), -1);
    ::close(other);
    messages.clear();
    EXPECT_TRUE(closeWindow());
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(readFile(autoSave), "precious\r\n");
}

TEST_F(PlaylistFiles, LoadReplacesTheWholeListAndLeavesNoSelection) {
    ASSERT_EQ(createForm(), -1);
    form->ListBox2->Replace({"old1", "old2", "old3"});
    form->ListBox2->SetItemIndex(2);
    // \r, \n and \r\n each end a line, so this gives three items.
    writeFile(temp("list.lst"), "n1\rn2\nn3\r\n");
    answer(temp("list.lst"));
    form->imgLoadClick();
    EXPECT_EQ(items(), (Items{"n1", "n2", "n3"}));
    EXPECT_EQ(form->ListBox2->ItemIndex(), -1);
    // The load dialog's next use starts at the loaded file.
    EXPECT_EQ(form->OpenDialog2->lastPath, temp("list.lst"));
}

TEST_F(PlaylistFiles, EditsAfterALoadAreSavedExactly) {
    ASSERT_EQ(createForm(), -1);
    // The length of 25 cuts the literal shortly after the zero byte; the items show that loading
    // stops at that zero byte.
    writeFile(temp("in.lst"), QByteArray("one\r\ntwo\r\n\xff three\r\n\0ignored", 25));
    answer(temp("in.lst"));
    form->imgLoadClick();
    form->ListBox2->SetItemIndex(0);
    form->imgSitaMouseDown(Qt::LeftButton, Qt::NoModifier, {});  // two, one, \xff three
    // Appends the dropped names, the second of them 70000 bytes long.
    form->WMDropFiles({"/dropped/four.avi", QByteArray(70000, 'L')});
    form->ListBox2->SetItemIndex(2);
    form->DeleteSelectedItem();  // two, one, four, LLL...
    answer(temp("out.lst"));
    form->imgSaveClick();
    // Saved with \r\n after every item, the long one included.
    EXPECT_EQ(readFile(temp("out.lst")), "two\r\none\r\n/dropped/four.avi\r\n" + QByteArray(70000, 'L') + "\r\n");
    EXPECT_EQ(items(), (Items{"two", "one", "/dropped/four.avi", QByteArray(70000, 'L')}));
}

TEST_F(PlaylistFiles, FailedLoadLeavesTheListAsItWas) {
    ASSERT_EQ(createForm(), -1);
    form->ListBox2->Replace({"a", "b"});
    form->ListBox2->SetItemIndex(1);
    // A missing file and a folder each give the open error for that path.
    for (const QByteArray& path : {temp("typed but missing.txt"), QFile::encodeName(dir.path())}) {
        messages.clear();
        answer(path);
        click(form->imgLoad);
        EXPECT_EQ(errorTexts(), std::vector<QString>{box(OpenErrorMessage(path))});
        EXPECT_EQ(items(), (Items{"a", "b"}));
        // The selection, too, survives a failed load.
        EXPECT_EQ(form->ListBox2->ItemIndex(), 1);
    }
    // A cancel runs no load and shows no message.
    answer({});  // cancelled: nothing at all
    messages.clear();
    form->imgLoadClick();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(items(), (Items{"a", "b"}));
}

TEST_F(PlaylistFiles, SaveWritesTheNameAsTypedAndReplacesTheChosenFile) {
    ASSERT_EQ(createForm(), -1);
    // Holds an empty item and an item that is not valid UTF-8.
    form->ListBox2->Replace({"a", "", "\xff"});
    writeFile(temp("noext"), "old\r\n");
    answer(temp("noext"));
    form->imgSaveClick();
    EXPECT_EQ(readFile(temp("noext")), QByteArray("a\r\n\r\n\xff\r\n"));
    // No extension was added and no other file remains in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"noext"});
    EXPECT_TRUE(messages.empty());
}

TEST_F(PlaylistFiles, SaveToAFolderNameGivesTheCreateError) {
    ASSERT_EQ(createForm(), -1);
    form->ListBox2->Replace({"a"});
    answer(QFile::encodeName(dir.path()));
    click(form->imgSave);
    // Saving to a folder's name reports the create error for that path.
    EXPECT_EQ(errorTexts(), std::vector<QString>{box(CreateErrorMessage(QFile::encodeName(dir.path())))});
}

TEST_F(PlaylistFiles, DiskFullSaveKeepsTheOldFile) {
    ASSERT_EQ(createForm(), -1);
    form->ListBox2->Replace({"/movies/first.avi", "/movies/second.avi"});
    writeFile(temp("list.txt"), "kept\r\n");
    // Replaces the list file's write call with one that always fails with ENOSPC; TearDown
    // restores it.
    SetListFileWriter([](int, const char*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    answer(temp("list.txt"));
    click(form->imgSave);
    EXPECT_EQ(errorTexts(), std::vector<QString>{box(WriteErrorMessage())});
    // The old file keeps its bytes, and the check below requires list.txt to be the only entry
    // left in the folder.
    EXPECT_EQ(readFile(temp("list.txt")), "kept\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"list.txt"});
}

}  // namespace
