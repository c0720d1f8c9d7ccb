// Where the auto-save playlist file lives: beside a copy in a folder of its own, per user for
// the installed program, and beside it again wherever a writable file already is.
#include "AutoSaveLocation.h"
#include "ListFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// One case: the facts the rule is given, the path it must choose, and the per-user folder it must
// make, empty when the file stays beside the executable.
struct LocationCase {
    const char* what;
    AutoSaveFacts facts;
    QByteArray path;
    QByteArray folder;
};

TEST(AutoSaveLocation, Rule) {
    // The arguments follow AutoSaveFacts' field order: executable, whether a writable file is
    // already beside it, installed layout, whether its folder is writable, $XDG_DATA_HOME and
    // $HOME.
    const auto facts = [](const char* exe, bool besideWritable, bool installed, bool folderWritable,
                          const char* dataHome, const char* home) {
        return AutoSaveFacts{exe, besideWritable, installed, folderWritable, dataHome, home};
    };
    // The cases show the order of the rule: a writable file beside the executable keeps the path
    // there, an installed layout goes per user even where its folder is writable, and a relative
    // data home falls back to $HOME/.local/share. A trailing slash on either folder adds no second
    // slash.
    const std::vector<LocationCase> cases{
        {"the build folder", facts("/work/build/zukineo", false, false, true, "", "/home/ann"),
         "/work/build/zukineo.INI", ""},
        {"a copy in a folder of its own, file already there",
         facts("/home/ann/zk/zukineo", true, false, true, "", "/home/ann"), "/home/ann/zk/zukineo.INI", ""},
        {"installed, default data home", facts("/usr/bin/zukineo", false, true, false, "", "/home/ann"),
         "/home/ann/.local/share/zukineo/zukineo.INI", "/home/ann/.local/share/zukineo"},
        {"installed, $XDG_DATA_HOME", facts("/usr/bin/zukineo", false, true, false, "/data/ann/", "/home/ann"),
         "/data/ann/zukineo/zukineo.INI", "/data/ann/zukineo"},
        {"installed, a relative $XDG_DATA_HOME is ignored",
         facts("/usr/bin/zukineo", false, true, false, "data", "/home/ann/"),
         "/home/ann/.local/share/zukineo/zukineo.INI", "/home/ann/.local/share/zukineo"},
        {"installed, run by root who could write /usr/bin", facts("/usr/bin/zukineo", false, true, true, "", "/root"),
         "/root/.local/share/zukineo/zukineo.INI", "/root/.local/share/zukineo"},
        {"installed, a writable file beside it wins",
         facts("/opt/zk/bin/zukineo", true, true, false, "/data/ann", "/home/ann"), "/opt/zk/bin/zukineo.INI", ""},
        {"a copy in a folder it may not write", facts("/opt/zk/zukineo", false, false, false, "", "/home/ann"),
         "/home/ann/.local/share/zukineo/zukineo.INI", "/home/ann/.local/share/zukineo"},
        {"installed, no home at all", facts("/usr/bin/zukineo", false, true, false, "", ""), "/usr/bin/zukineo.INI",
         ""},
        {"bytes that are no UTF-8 stay", facts("/usr/bin/zukineo", false, true, false, "", "/home/\xff\xfe"),
         "/home/\xff\xfe/.local/share/zukineo/zukineo.INI", "/home/\xff\xfe/.local/share/zukineo"},
    };
    for (const LocationCase& c : cases) {
        SCOPED_TRACE(c.what);
        const AutoSaveChoice choice = ChooseAutoSaveLocation(c.facts);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.perUserFolder, c.folder);
    }
}

TEST(AutoSaveLocation, FactsOfABuildFolder) {
    // The test executable runs from a writable build folder, not from an installed layout.
    const AutoSaveFacts facts = AutoSaveFactsOfThisProcess();
    EXPECT_FALSE(facts.installedLayout);
    EXPECT_TRUE(facts.folderWritable);
    // In a build folder the path for this process is the plain rule applied to the executable's
    // own path.
    EXPECT_EQ(AutoSavePath(), AutoSavePathFor(facts.executable));
    EXPECT_TRUE(PrepareAutoSaveFolder());  // nothing to make beside the executable
}

TEST(AutoSaveLocation, PrivateFolderIsMadeWithEveryMissingParent) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray base = QFile::encodeName(dir.path());
    ::chmod(base.constData(), 0755);
    // With umask 0 any mode requested would come out unmasked, yet each folder made must still be
    // 0700; the old umask is put back at once for the rest of the test process.
    const mode_t before = ::umask(0);  // a careless umask must not make the folders public
    const bool made = CreatePrivateFolder(base + "/.local/share/zukineo");
    ::umask(before);
    ASSERT_TRUE(made);
    // Every parent that did not exist is made private, not only the last folder.
    for (const char* part : {"/.local", "/.local/share", "/.local/share/zukineo"}) {
        struct stat st {};
        ASSERT_EQ(::stat((base + part).constData(), &st), 0) << part;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << part;
    }
    struct stat st {};
    ASSERT_EQ(::stat(base.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "a folder that was there keeps its mode";
    // Calling it again on a folder that exists succeeds.
    EXPECT_TRUE(CreatePrivateFolder(base + "/.local/share/zukineo")) << "a second call finds it there";

    // A file where a folder should be: no folder, and the save will report it.
    QFile file(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A file named plain blocks the folder under it, and a relative path is refused.
    EXPECT_FALSE(CreatePrivateFolder(base + "/plain/zukineo"));
    EXPECT_FALSE(CreatePrivateFolder("relative/zukineo"));
}

}  // namespace
