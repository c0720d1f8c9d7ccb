#include "AutoSaveLocation.h"

#include "ListFile.h"

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.first(slash);
}

QByteArray executablePath() {
    QByteArray buffer(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), static_cast<std::size_t>(buffer.size()));
        if (n < 0) return {};
        if (n < buffer.size()) return buffer.first(n);
        buffer.resize(buffer.size() * 2);
    }
}

bool isDirectory(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

AutoSaveChoice& chosen() {
    static AutoSaveChoice choice = ChooseAutoSaveLocation(AutoSaveFactsOfThisProcess());
    return choice;
}

}  // namespace

AutoSaveChoice ChooseAutoSaveLocation(const AutoSaveFacts& facts) {
    const QByteArray beside = AutoSavePathFor(facts.executable);
    if (facts.besideFileWritable) return {beside, {}};
    // The build folder, or any folder of a copy's own: beside it, as it has always been. The
    // installed layout never writes into its own folder, even for a user (root) who could.
    if (!facts.installedLayout && facts.folderWritable) return {beside, {}};
    // The base directory for user data: $XDG_DATA_HOME when it is an absolute path, else
    // ~/.local/share (a relative value is to be ignored).
    QByteArray base;
    if (facts.dataHome.startsWith('/')) {
        base = facts.dataHome;
    } else if (facts.home.startsWith('/')) {
        base = facts.home + (facts.home.endsWith('/') ? "" : "/") + ".local/share";
    } else {
        return {beside, {}};  // no home to keep it in: the save then reports the create error there
    }
    while (base.size() > 1 && base.endsWith('/')) base.chop(1);
    const QByteArray folder = base + "/zukineo";
    return {folder + "/zukineo.INI", folder};
}

AutoSaveFacts AutoSaveFactsOfThisProcess() {
    AutoSaveFacts facts;
    facts.executable = executablePath();
    const QByteArray beside = AutoSavePathFor(facts.executable);
    struct stat st {};
    facts.besideFileWritable = ::stat(beside.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                               ::access(beside.constData(), W_OK) == 0 && (st.st_mode & 0222) != 0;
    const QByteArray folder = folderOf(facts.executable);
    facts.folderWritable = ::access(folder.constData(), W_OK | X_OK) == 0;
    facts.installedLayout = folder.endsWith("/bin") && isDirectory(folder + "/../libexec/zukineo");
    if (const char* dataHome = std::getenv("XDG_DATA_HOME")) facts.dataHome = dataHome;
    facts.home = homeFolder();
    return facts;
}

QByteArray AutoSavePath() { return chosen().path; }

bool CreatePrivateFolder(const QByteArray& folder) {
    if (!folder.startsWith('/')) return false;
    for (qsizetype at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const QByteArray part = folder.first(at);
        if (part.endsWith('/')) continue;
        if (::mkdir(part.constData(), 0700) == 0) {
            ::chmod(part.constData(), 0700);  // the umask may have taken bits we want to be sure of
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return isDirectory(folder);
}

bool PrepareAutoSaveFolder() {
    const QByteArray& folder = chosen().perUserFolder;
    return folder.isEmpty() || CreatePrivateFolder(folder);
}
