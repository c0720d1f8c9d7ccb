// TfrmMain's playlist handlers: editing, the list files the user loads and saves, and the files
// that come from outside (the command line, drops, a later start).
#include "Unit1.h"

#include "Application.h"
#include "Dialogs.h"
#include "Exception.h"
#include "FileDialogs.h"
#include "ListFile.h"

// Each handler that the event loop calls catches at its entry (HandleException shows the box).
void TfrmMain::imgAddFileClick() try { AppendToPlaylist(OpenDialog1->Execute(this)); } catch (...) {
    Application->HandleException(this);
}

void TfrmMain::imgDeleteClick() try { DeleteSelectedItem(); } catch (...) {
    Application->HandleException(this);
}

void TfrmMain::imgClearClick() try { ListBox2->Clear(); } catch (...) {
    Application->HandleException(this);
}

// Every press of any button moves once; the selection stays on the moved item.
void TfrmMain::imgUeMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) try {
    const int i = ListBox2->ItemIndex();
    if (i < 1) return;
    ListBox2->Exchange(i - 1, i);
    ListBox2->SetItemIndex(i - 1);
} catch (...) {
    Application->HandleException(this);
}

void TfrmMain::imgSitaMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) try {
    const int i = ListBox2->ItemIndex();
    if (i < 0 || i >= ListBox2->Count() - 1) return;
    ListBox2->Exchange(i, i + 1);
    ListBox2->SetItemIndex(i + 1);
} catch (...) {
    Application->HandleException(this);
}

void TfrmMain::imgLoadClick() try {
    const std::vector<QByteArray> chosen = OpenDialog2->Execute(this);
    if (chosen.empty()) return;
    ListBox2->ReplaceWithFile(ReadListFile(chosen.front()));
} catch (...) {
    Application->HandleException(this);
}

void TfrmMain::imgSaveClick() try {
    const std::vector<QByteArray> chosen = SaveDialog1->Execute(this);
    if (chosen.empty()) return;
    SaveListText(chosen.front(), ListTextOf(ListBox2->ItemViews()));
} catch (...) {
    Application->HandleException(this);
}

// Shift, Ctrl and Alt do not matter.
void TfrmMain::ListBox2KeyDown(int key, Qt::KeyboardModifiers) try {
    if (key == Qt::Key_Delete) DeleteSelectedItem();
} catch (...) {
    Application->HandleException(this);
}

void TfrmMain::DeleteSelectedItem() {
    const int i = ListBox2->ItemIndex();
    if (i >= 0) ListBox2->Delete(i);
}

void TfrmMain::WMDropFiles(const std::vector<QByteArray>& paths) try { AppendToPlaylist(paths); } catch (...) {
    Application->HandleException(this);
}

// Every way in from outside comes through here: names that a list file cannot hold (a line
// end or a zero byte would split them or cut the list when it is read back) are left out
// and named in one message; the rest are appended.
void TfrmMain::AppendToPlaylist(const std::vector<QByteArray>& items) {
    const std::vector<QByteArray> refused = ListBox2->AppendItems(items);
    if (refused.empty()) return;
    const std::string message = UnlistableItemsMessage(refused).toStdString();
    // During a show (files handed over by a later start) the box closes itself, as a failing
    // item's does, so an unattended show is never left behind a box nobody answers.
    if (FPlaying) {
        ShowPlaybackErrorText(ErrorBoxText(message));
        return;
    }
    Application->ShowException(Exception(message));
}

void TfrmMain::FilesFromSecondStart(const std::vector<QByteArray>& paths) try {
    WMDropFiles(paths);
    if (FPlaying) return;  // the show goes on undisturbed
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
} catch (...) {
    Application->HandleException(this);
}

// The shell has split the command line already; an empty argument ends the list.
void TfrmMain::AppendArguments(const std::vector<QByteArray>& arguments) {
    std::vector<QByteArray> files;
    for (const QByteArray& argument : arguments) {
        if (argument.isEmpty()) break;
        files.push_back(argument);
    }
    AppendToPlaylist(files);
}
