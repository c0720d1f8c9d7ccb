// TfrmMain's auto-save file: the list read at creation and written at close.
#include "Unit1.h"

#include "AutoSaveLocation.h"
#include "Exception.h"
#include "ListFile.h"

void TfrmMain::LoadAutoSavePlaylist() {
    const QByteArray path = AutoSavePath();
    try {
        switch (KindOfFile(path)) {
        case FileKind::Missing:
        case FileKind::Other:  // a folder of that name is no list
            return;
        case FileKind::Unreachable:
            throw Exception(OpenErrorMessage(path).toStdString());
        case FileKind::Regular:
            ListBox2->ReplaceWithFile(ReadListFile(path));
            return;
        }
    } catch (const Exception&) {
        // The list stored there was not read: the close must not overwrite it.
        FAutoSaveUnreadable = true;
        throw;
    }
}

void TfrmMain::SaveAutoSavePlaylist() {
    // The list stored there was not read: it stays, and a list of this session is not
    // dropped without a word.
    if (FAutoSaveUnreadable) {
        if (ListBox2->Count() == 0) return;
        throw Exception(UnreadAutoSaveMessage(AutoSavePath()).toStdString());
    }
    // The installed program keeps the file in a folder of the user's own, made on first use;
    // when that fails, the save below reports the create error.
    PrepareAutoSaveFolder();
    SaveListText(AutoSavePath(), ListTextOf(ListBox2->ItemViews()));
}
