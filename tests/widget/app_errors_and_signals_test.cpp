// Errors stop at the handler that raised them, and a close that nobody can answer for (a
// termination signal) still ends playback, saves what it can and never waits on a box.
#include "Application.h"
#include "FileDialogs.h"
#include "FormFixture.h"
#include "ListFile.h"
#include "TPlaylistBox.h"
#include "TfrmMainPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <new>

namespace {

using Items = std::vector<QByteArray>;

class ErrorsAndSignals : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        autoSave = QByteArray::fromStdString(AutoSavePathOfThisProcess());
        ASSERT_EQ(createForm(), -1);
    }
    void TearDown() override {
        TFileDialogSettings::SetRunner({});
        SetListFileWriter({});
        QDir().rmdir(QFile::decodeName(autoSave));
        FormFixture::TearDown();
    }

public:  // the case table's steps reach the fixture through a reference
    using FormFixture::form;
    static void answer(const QByteArray& path) {
        TFileDialogSettings::SetRunner([path](TFileDialogSettings&) { return Items{path}; });
    }
    QByteArray temp(const char* name) const { return QFile::encodeName(dir.path()) + '/' + name; }
    // An item whose file exists, with a clip in the fake player (a failing one with an error).
    QByteArray clip(const char* name, std::optional<std::string> openError = std::nullopt) {
        const QByteArray path = temp(name);
        std::ofstream(path.constData()) << "movie";
        media.clips[path] = FakeClip{60000, std::move(openError), true};
        return path;
    }
    std::vector<QString> errorTexts() const {
        std::vector<QString> texts;
        for (const ShownMessage& m : messages)
            if (m.kind == MessageKind::Error) texts.push_back(m.text);
        return texts;
    }

    QByteArray autoSave;
    QTemporaryDir dir;
};

// Called as the event loop calls them, the handlers return normally and the error box shows
// what they raised: the program's own errors, a library's, and one of no known type.
TEST_F(ErrorsAndSignals, HandlersShowWhatTheyRaiseInTheErrorBoxAndReturn) {
    const QByteArray missing = temp("missing.lst");
    const QByteArray folder = QFile::encodeName(dir.path());
    const struct {
        const char* name;
        std::function<void(ErrorsAndSignals&)> prepare;
        std::function<void(TfrmMain*)> handler;
        QString box;
    } cases[] = {
        {"Load of a missing file", [&](ErrorsAndSignals&) { answer(missing); }, [](TfrmMain* f) { f->imgLoadClick(); },
         ErrorBoxText(OpenErrorMessage(missing).toStdString())},
        {"Save into a folder's name", [&](ErrorsAndSignals&) { answer(folder); },
         [](TfrmMain* f) { f->imgSaveClick(); }, ErrorBoxText(CreateErrorMessage(folder).toStdString())},
        {"Save that runs out of memory",
         [&](ErrorsAndSignals& t) {
             t.form->ListBox2->Replace({"/m/a.avi"});
             answer(t.temp("out.lst"));
             SetListFileWriter([](int, const char*, std::size_t) -> ssize_t { throw std::bad_alloc(); });
         },
         [](TfrmMain* f) { f->imgSaveClick(); }, ErrorBoxText(std::bad_alloc().what())},
        {"Save that raises something that is no error class",
         [&](ErrorsAndSignals& t) {
             t.form->ListBox2->Replace({"/m/a.avi"});
             answer(t.temp("out.lst"));
             SetListFileWriter([](int, const char*, std::size_t) -> ssize_t { throw 42; });
         },
         [](TfrmMain* f) { f->imgSaveClick(); }, ErrorBoxText("原因不明のエラー")},
        {"Play of a clip that cannot be opened",
         [&](ErrorsAndSignals& t) {
             t.form->ListBox2->Replace({t.clip("broken.avi", "壊れています")});
             t.form->ListBox1->setCurrentRow(0);
         },
         [](TfrmMain* f) { f->imgPlayClick(); }, ErrorBoxText("壊れています")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        SetListFileWriter({});
        c.prepare(*this);
        EXPECT_NO_THROW(c.handler(form));
        EXPECT_EQ(errorTexts(), std::vector<QString>{c.box});
    }
    EXPECT_FALSE(Peer(form).FPlaying());
}

// A termination signal during playback: playback ends and the display comes back before the
// list is saved, and the window closes.
TEST_F(ErrorsAndSignals, UnattendedCloseEndsPlaybackAndSaves) {
    const QByteArray movie = clip("a.avi");
    form->ListBox2->Replace({movie, "/elsewhere/b.avi"});
    form->ListBox1->setCurrentRow(0);
    form->StartPlayback();
    ASSERT_TRUE(Peer(form).FPlaying());
    ASSERT_TRUE(display.switched);

    form->CloseUnattended();
    settle();
    EXPECT_FALSE(Peer(form).FPlaying());
    EXPECT_FALSE(display.switched);
    EXPECT_EQ(display.liveObjects, 0);
    EXPECT_EQ(session.held, 0) << "the desktop may go idle again";
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(messages.empty());
    QFile saved(QFile::decodeName(autoSave));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), movie + "\r\n/elsewhere/b.avi\r\n");
}

// With nobody to answer, a failed save of the auto-save file shows no box and does not keep the
// window open; what is in the file's place stays as it was.
TEST_F(ErrorsAndSignals, UnattendedCloseWithAnUnwritableAutoSaveFileStillCloses) {
    ASSERT_TRUE(QDir().mkdir(QFile::decodeName(autoSave)));
    form->ListBox2->Replace({"/m/a.avi"});
    form->CloseUnattended();
    settle();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(QFileInfo(QFile::decodeName(autoSave)).isDir());
    EXPECT_TRUE(QDir(QFile::decodeName(autoSave)).isEmpty());
}

}  // namespace
