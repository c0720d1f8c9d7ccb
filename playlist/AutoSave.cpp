// TfrmMain's files kept between runs: the auto-save list, read at creation and written at close,
// and the settings file, read at creation and written when the start options change it.
#include "Unit1.h"

#include "AutoSaveLocation.h"
#include "Exception.h"
#include "ListFile.h"
#include "ShowSettingsFile.h"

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

void TfrmMain::LoadShowSettings() {
    try {
        ShowSettingsFile file = ReadShowSettingsFile(ShowSettingsPath());
        FShowSettings = file.settings;
        FShowSettingsText = std::move(file.text);
    } catch (const Exception&) {
        // The show plays with the defaults; the file stays as it is.
        FShowSettingsUnreadable = true;
        MediaPlayer1->SetShowSettings(FShowSettings);
        throw;
    }
    MediaPlayer1->SetShowSettings(FShowSettings);
}

void TfrmMain::KeepShowOptions(const CommandLine& options) {
    ShowSettings wanted = FShowSettings;
    if (options.still) wanted.stillSeconds = *options.still;
    // "auto" is mpv's name for the system's default device, which the file keeps as no name.
    if (options.audioDevice && *options.audioDevice != kListAudioDevices)
        wanted.audioDevice = *options.audioDevice == "auto" ? std::string() : *options.audioDevice;
    if (options.volume) wanted.volume = *options.volume;
    // This run uses what it was given, whether or not the file can keep it.
    MediaPlayer1->SetShowSettings(wanted);
    if (wanted == FShowSettings) return;
    FShowSettings = wanted;
    if (FShowSettingsUnreadable) throw Exception(UnreadSettingsMessage(ShowSettingsPath()).toStdString());
    PrepareAutoSaveFolder();
    WriteShowSettingsFile(ShowSettingsPath(), wanted, FShowSettingsText);
    FShowSettingsText = ShowSettingsText(wanted, FShowSettingsText);
}
