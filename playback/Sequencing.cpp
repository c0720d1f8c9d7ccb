// Playing the playlist item after item: the first item, the idle handler, and stopping the media.
#include "Application.h"
#include "Dialogs.h"
#include "NextItem.h"
#include "Unit1.h"

#include <sys/stat.h>

namespace {
// A path that names something other than a folder.
bool fileExists(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

const QString kNothingPlayedMessage = QStringLiteral("プレイリストのファイルを一つも再生できませんでした。");
}  // namespace

void TfrmMain::OpenAndPlayCurrent() {
    MediaPlayer1->Open();
    FMediaOpen = true;  // every clip that playback opens is stopped and closed by the exit
    if (CheckBoxStretch->isChecked())
        MediaPlayer1->SetDisplayRect(QRect(0, 0, PanelScreen->width(), PanelScreen->height()));
    MediaPlayer1->Play();
    PrepareNextItem();
}

// Tells the player which file the idle handler will most likely open when this clip ends, so
// that it can be made ready while this one plays.
void TfrmMain::PrepareNextItem() {
    const int next = NextItemIndex(ListBox2->Count(), ListBox2->ItemIndex(), CheckBoxLoop->isChecked());
    MediaPlayer1->PrepareNext(next == -1 ? QByteArray() : ListBox2->Item(next));
}

void TfrmMain::StartFirstItem() {
    playbackPass_.Begin();
    if (ListBox2->ItemIndex() == -1) ListBox2->SetItemIndex(0);
    const QByteArray path = ListBox2->Item(ListBox2->ItemIndex());
    MediaPlayer1->SetFileName(path);
    if (fileExists(path)) {
        OpenAndPlayCurrent();
        playbackPass_.ItemPlayed();
    } else {
        playbackPass_.ItemFailed();  // silently: the screen stays black and the next item follows
    }
}

// A later item that cannot be opened is reported in a box that closes itself, so an unattended
// show goes on with the next item.
void TfrmMain::PlayCurrentOrReport() {
    try {
        OpenAndPlayCurrent();
        playbackPass_.ItemPlayed();
    } catch (const Exception& error) {
        playbackPass_.ItemFailed();
        ShowPlaybackErrorBox(error.Message(), MediaPlayer1->FileName());
    }
}

// The display mode, the window and the cursor come back before the message, so the message
// stands on the desktop and not in the switched mode.
void TfrmMain::EndPlaybackNothingPlayed() {
    StopPlayback();
    ShowMessage(kNothingPlayedMessage);
}

void TfrmMain::PlaybackIdle(QObject*, bool& Done) {
    PrepareNextItem();  // items dropped onto the window since change what comes next
    if (MediaPlayer1->Mode() == mpStopped) {
        const int count = ListBox2->Count();
        // A whole pass through the list in which no item could be played ends playback, with or
        // without looping; a list where one item plays loops for as long as it likes.
        if (playbackPass_.WholePassFailed(count)) {
            EndPlaybackNothingPlayed();
            return;
        }
        // The item PrepareNextItem has asked the player to hold ready.
        const int next = NextItemIndex(count, ListBox2->ItemIndex(), CheckBoxLoop->isChecked());
        if (next == -1) {
            if (playbackPass_.PlayedAny()) {
                StopPlayback();
            } else {
                EndPlaybackNothingPlayed();
            }
            return;
        }
        ListBox2->SetItemIndex(next);
        MediaPlayer1->SetFileName(ListBox2->Item(ListBox2->ItemIndex()));
        PlayCurrentOrReport();
    }
    Done = false;
}

void TfrmMain::StopMedia() {
    // A player without a clip (a missing or failed item) is left alone, so the exit always completes.
    if (FMediaOpen && MediaPlayer1->IsOpen()) MediaPlayer1->Stop();
    FPlaying = false;
    if (FMediaOpen) {
        MediaPlayer1->Close();
        FMediaOpen = false;
    }
}
