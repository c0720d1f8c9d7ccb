// What a drop delivers (the exact bytes of local paths) and the dialogs' filters in Qt's form.
#include "DroppedPaths.h"
#include "FileDialogs.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSysInfo>

#include <vector>

namespace {

using Paths = std::vector<QByteArray>;

TEST(DroppedPaths, LocalPathsAsBytesInDropOrder) {
    // 300 bytes of name make a path longer than 254 bytes, which must come back whole.
    const QByteArray longName = "/m/" + QByteArray(300, 'n') + ".avi";  // past the old 254-byte cut
    // A file URI naming this machine's own host counts as local, as localhost does.
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const struct {
        const char* name;
        QByteArray uriList;
        Paths paths;
    } cases[] = {
        {"two files, CR LF", "file:///tmp/a%20b.avi\r\nfile:///tmp/c.mpg\r\n", {"/tmp/a b.avi", "/tmp/c.mpg"}},
        {"LF only, no final end", "file:///x/1\nfile:///x/2", {"/x/1", "/x/2"}},
        {"bytes that are no UTF-8", "file:///m/%FF%fe%80.avi\r\n", {"/m/\xff\xfe\x80.avi"}},
        {"UTF-8 left unencoded", "file:///m/\xe5\x86\x8d.avi\r\n", {"/m/\xe5\x86\x8d.avi"}},
        {"a folder", "file:///home/me/movies/\r\n", {"/home/me/movies/"}},
        {"localhost and this machine", "file://localhost/a\r\nfile://" + host + "/b\r\n", {"/a", "/b"}},
        {"other machines and schemes are left out",
         "http://example.org/a.avi\r\nfile://elsewhere.example/b\r\nsmb://server/c\r\nfile:///d\r\n",
         {"/d"}},
        {"comments and blank lines", "# from a file manager\r\n\r\nfile:///e\r\n", {"/e"}},
        {"scheme in capitals", "FILE:///f\r\n", {"/f"}},
        {"a broken escape stays", "file:///g%2\r\nfile:///h%zz\r\n", {"/g%2", "/h%zz"}},
        {"encoded ? and # are part of the name", "file:///i%3F%23j?query#frag\r\n", {"/i?#j"}},
        {"long names whole", "file://" + longName + "\r\n", {longName}},
        // Decoded as they are; the playlist refuses them, not the drop.
        {"line ends and zero bytes",
         "file:///m/new%0Aline.avi\r\nfile:///m/c%0dr\r\nfile:///m/a%00b\r\n",
         {"/m/new\nline.avi", "/m/c\rr", QByteArray("/m/a\0b", 6)}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // Only the text/uri-list data is set; percent escapes are decoded byte by byte, and broken
        // ones such as %2 or %zz stay as written.
        data.setData("text/uri-list", c.uriList);
        EXPECT_EQ(DroppedPaths(data), c.paths);
    }
}

TEST(FileDialogFilters, DescriptionsKeptPatternsForQt) {
    // Each description keeps its own semicolon-separated patterns, and Qt's form appends them
    // again in parentheses separated by spaces; *.* becomes *.
    EXPECT_EQ(
        QtNameFilters(TFileDialogSettings::movieFiles().filter),
        (QStringList{"ムービーと画像ファイル(*.avi;*.mpg;*.mpeg;*.jpg;*.jpeg;*.png;*.webp;*.bmp;*.gif) "
                     "(*.avi *.mpg *.mpeg *.jpg *.jpeg *.png *.webp *.bmp *.gif)",
                     "ムービーファイル(*.avi;*.mpg;*.mpeg) (*.avi *.mpg *.mpeg)",
                     "画像ファイル(*.jpg;*.jpeg;*.png;*.webp;*.bmp;*.gif) (*.jpg *.jpeg *.png *.webp *.bmp *.gif)",
                     "あらゆるファイル(*.*) (*)"}));
    EXPECT_EQ(QtNameFilters(TFileDialogSettings::loadList().filter),
              (QStringList{"テキスト形式リスト(*.txt;*.lst) (*.txt *.lst)", "すべてのファイル(*.*) (*)"}));
    // Saving and loading a list use the same filter.
    EXPECT_EQ(TFileDialogSettings::saveList().filter, TFileDialogSettings::loadList().filter);
}

}  // namespace
