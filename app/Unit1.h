// TfrmMain, the main window: its components come from forms/Unit1.ui; its handlers are defined
// in the folder of the subsystem that owns them (app: creation, close, layout; playlist:
// editing and files; playback: the catalogue, full-screen entry and exit, sequencing;
// about: the icon's click).
#pragma once

#include "CommandLine.h"
#include "KeepAwake.h"
#include "PlaybackPass.h"
#include "TMediaPlayer.h"
#include "ui_Unit1.h"

#include <QByteArray>
#include <QMargins>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class IDirectDraw;
class QListWidget;
class TFileDialogSettings;

enum class TBorderStyle { bsNone, bsSizeable };

// A list box's ItemIndex: the selected row, -1 when nothing is selected.
int ListBoxItemIndex(const QListWidget* listBox);

class TfrmMain : public QWidget, public Ui::TfrmMain {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Runs the creation handler; called by TApplication::CreateForm once the reference is set.
    void DoCreate();

    // The media player component (never visible); its Display is PanelScreen.
    std::unique_ptr<TMediaPlayer> MediaPlayer1;

    // Non-visual dialog components: their settings and what they remember between uses.
    std::unique_ptr<TFileDialogSettings> OpenDialog1;
    std::unique_ptr<TFileDialogSettings> OpenDialog2;
    std::unique_ptr<TFileDialogSettings> SaveDialog1;

    // --- app/ ---
    void FormCreate();
    bool FormClose();  // false keeps the window open
    // Closes the window for a termination signal, as a close by the user does, with nobody there
    // to answer: playback ends first, and a failed save goes to standard error and does not keep
    // the window open. The event loop then ends with exit code 0, dialogs that were up included.
    void CloseUnattended();
    void StartupIdle(QObject* sender, bool& Done);

    // --- app/Layout ---
    void PlaceControls();  // every control at its fixed place
    void MeasureLayout();  // the minimum size and the edge gaps, from the placed controls
    void FormResize();
    void WMGetMinMaxInfo();  // applies FMinWidth/FMinHeight as the window's minimum size
    // The window's outer bounds (frame included when the window manager has given one).
    int Width() const;
    int Height() const;
    int Top() const;
    int Left() const;
    void SetWidth(int width);
    void SetHeight(int height);
    void SetTop(int top);
    void SetLeft(int left);
    void SetBorderStyle(TBorderStyle style);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void DisableInputMethod();

public slots:
    void imgLoopClick();
    void imgStretchClick();

    // --- playlist/ ---
    void imgAddFileClick();
    void imgDeleteClick();
    void imgClearClick();
    void imgUeMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);
    void imgSitaMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position);
    void imgLoadClick();
    void imgSaveClick();

    // --- playback/ ---
    void imgPlayClick();
    void PanelScreenClick();
    void FormClick();

    // --- about/ ---
    void imgIconClick();

public:
    // --- playlist/ ---
    void ListBox2KeyDown(int key, Qt::KeyboardModifiers shift);
    void DeleteSelectedItem();
    void WMDropFiles(const std::vector<QByteArray>& paths);
    void LoadAutoSavePlaylist();  // at creation; raises the open error
    void SaveAutoSavePlaylist();  // at close; raises the create and write errors
    void LoadShowSettings();      // at creation, into the media player; raises the open error
    // The picture time, the sound device and the volume that the command line gives: this run
    // uses them, and the settings file keeps them for the next. Raises the create and write errors.
    void KeepShowOptions(const CommandLine& options);
    void AppendArguments(const std::vector<QByteArray>& arguments);  // the command line's files, at creation
    // Files that a later start of the program handed over: appended as dropped files are,
    // and the window comes to the front (during full-screen playback it already is).
    void FilesFromSecondStart(const std::vector<QByteArray>& paths);

    // --- playback/KioskStart ---
    // The start options: ticks the boxes and selects the ScreenSize line at once; full-screen
    // playback (--play) or the message about a mode the display does not offer follows once
    // start-up is done. With --play, the files of the command line take the stored list's place.
    void ApplyStartOptions(const CommandLine& options);

    // --- playback/ ---
    void BuildModeCatalogue();  // the mode table and ScreenSize; halts with 1 without a display
    // The modes of the output that shows the window now, when they differ from the list's: the
    // table and ScreenSize are built again, and a selected line that is still there stays selected.
    // Outside playback only.
    void RefreshModeCatalogue();
    // The display layer's WM_DISPLAYCHANGE: outputs came or went or changed. During playback, a
    // show whose output has gone or was switched from outside ends as a key ends it; otherwise
    // ScreenSize follows the output that shows the window.
    void DisplayChanged();
    void StartPlayback();
    void StopPlayback();
    void PlaybackIdle(QObject* sender, bool& Done);
    void FormKeyPress(char16_t key);
    void StartFirstItem();
    void OpenAndPlayCurrent();
    void PrepareNextItem();
    void PlayCurrentOrReport();
    void EndPlaybackNothingPlayed();
    void StopMedia();
    void RestoreWindowed();

protected:
    void moveEvent(QMoveEvent* event) override;
    // The message map: drops of files go to WMDropFiles; everything else to QWidget.
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TfrmMainPeer;
    friend struct LayoutFields;

    // The window's state, in the order the window declares it. Tests read it through
    // TfrmMainPeer (tests/TfrmMainPeer.h).
    bool FPlaying = false;
    bool FMediaOpen = false;
    std::int32_t FMinWidth = 0;
    std::int32_t FMinHeight = 0;
    std::int32_t FCheckBoxLoopBottomGap = 0;
    std::int32_t FImgLoopBottomGap = 0;
    std::int32_t FCheckBoxStretchBottomGap = 0;
    std::int32_t FImgStretchBottomGap = 0;
    std::int32_t FListBox1BottomGap = 0;
    std::int32_t FImage2RightGap = 0;
    std::int32_t FImgUeRightGap = 0;
    std::int32_t FImgPlayBottomGap = 0;
    std::int32_t FImgDeleteRightGap = 0;
    std::int32_t FImgDeleteBottomGap = 0;
    std::int32_t FImgClearRightGap = 0;
    std::int32_t FImgClearBottomGap = 0;
    std::int32_t FImgAddFileRightGap = 0;
    std::int32_t FImgAddFileBottomGap = 0;
    std::int32_t FImgSitaRightGap = 0;
    std::int32_t FImgSitaBottomGap = 0;
    std::int32_t FImgLoadRightGap = 0;
    std::int32_t FImgLoadBottomGap = 0;
    std::int32_t FImgSaveRightGap = 0;
    std::int32_t FImgSaveBottomGap = 0;
    std::int32_t FListBox2RightGap = 0;
    std::int32_t FListBox2BottomGap = 0;
    IDirectDraw* FDirectDraw = nullptr;
    std::int32_t FSavedWidth = 0;
    std::int32_t FSavedHeight = 0;
    std::int32_t FSavedTop = 0;
    std::int32_t FSavedLeft = 0;

    // Ours: the auto-save playlist file existed but could not be read at start-up, so the
    // close must not overwrite the list stored in it.
    bool FAutoSaveUnreadable = false;
    // Ours: the settings kept in the settings file, its text as read (lines of other versions
    // stay), and whether it existed but could not be read, so that it is not overwritten.
    ShowSettings FShowSettings;
    QByteArray FShowSettingsText;
    bool FShowSettingsUnreadable = false;

    // Called when start-up is done: the message or the playback that the start options asked for.
    void RunStartRequest();
    // playlist/: appends names from outside (arguments, drops, the add dialog), leaving out
    // and naming in one message those that a list file cannot hold.
    void AppendToPlaylist(const std::vector<QByteArray>& items);

    void rememberFrame();
    QMargins currentFrame() const;  // the frame the window wears in its border style
    QRect outerRect() const;
    void setOuter(const QRect& outer);  // outer bounds -> Qt's client geometry

    bool closingUnattended_ = false;  // a close that nobody can be asked about (CloseUnattended)
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    bool shownBefore_ = false;
    QMargins frame_;                     // the window manager's frame around the client area, while bordered
    QSize minFrameSize_;                 // outer size less client size when FMinWidth/FMinHeight were taken
    bool playAtStart_ = false;           // --play, until start-up is done
    int storedItemCount_ = 0;            // the items that start-up read from the auto-save file, first in the list
    QString modeNotOffered_;             // --mode=WxH that no ScreenSize line has, as the user wrote it
    QString screenNotFound_;             // the message for --screen=NAME that names no output
    QString settingsNotKept_;            // why the settings file did not take the start options
    QRect openOn_;                       // the output the window first opens on (--screen); else the primary screen
    bool playFromStartOptions_ = false;  // the Play that --play asked for is running: nobody may be there
    std::unique_ptr<QObject> displayChanges_;  // the display layer's change notifications
    QTimer catalogueCheck_;                    // a moved window may stand on another output: its modes, once it rests
    void watchDisplay();                       // from creation on: changes of the outputs and moves of the window
    void checkCatalogueSoon();
    TPlaybackPass playbackPass_;        // what the current playback has played and failed to play
    std::unique_ptr<KeepAwake> awake_;  // the desktop kept awake, from the mode switch to the end of the show
};

extern TfrmMain* frmMain;
