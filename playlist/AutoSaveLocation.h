// Where the auto-save playlist file lives. A copy run from a folder of its own (the build
// folder) keeps it beside the executable; the installed program, whose folder the user cannot
// write, keeps it per user under $XDG_DATA_HOME/zukineo/. A writable file beside the
// executable always wins, so lists stored there keep working.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// What the choice depends on, gathered from the file system and the environment.
struct AutoSaveFacts {
    QByteArray executable;            // the running executable's full path
    bool besideFileWritable = false;  // a regular file that we may write exists beside it
    bool installedLayout = false;     // it runs from <prefix>/bin with <prefix>/libexec/zukineo
    bool folderWritable = false;      // we may create files in the executable's folder
    QByteArray dataHome;              // $XDG_DATA_HOME as set (may be empty or relative)
    QByteArray home;                  // the user's home folder
};

struct AutoSaveChoice {
    QByteArray path;
    QByteArray perUserFolder;  // the folder to create (0700) before a save; empty beside the executable
};

// The rule itself, free of the file system.
AutoSaveChoice ChooseAutoSaveLocation(const AutoSaveFacts& facts);

// The facts of this process (from /proc/self/exe, the file system and the environment).
AutoSaveFacts AutoSaveFactsOfThisProcess();

// The auto-save playlist file of this process: chosen once, at the first call, so that the
// load at start-up, every save and the single-instance name all use the same file.
QByteArray AutoSavePath();

// Creates the folder and every missing folder on the way with mode 0700 (whatever the umask);
// folders that exist keep their mode. False when the folder is not there afterwards.
bool CreatePrivateFolder(const QByteArray& folder);

// Creates the per-user folder (and its missing parents) with mode 0700 when the chosen file
// lives there; does nothing beside the executable. False when it cannot be created.
bool PrepareAutoSaveFolder();
