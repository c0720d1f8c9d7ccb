// The Play command and its exit: full-screen entry (StartPlayback), exit (StopPlayback), and the
// keys and clicks that end playback.
#include "Application.h"
#include "CoveredWindow.h"
#include "Cursor.h"
#include "Dialogs.h"
#include "LayoutMath.h"
#include "ModeTable.h"
#include "Unit1.h"

namespace {
constexpr std::uint32_t kExclusiveFullScreen = DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE;  // 17

// Where the window goes back to, among the outputs that are there now (none known: where it was).
layout::Place windowPlaceAmong(const std::vector<DisplayOutput>& outputs, const layout::Place& saved) {
    std::vector<layout::Place> screens;
    for (const DisplayOutput& output : outputs) screens.push_back({output.x, output.y, output.width, output.height});
    return layout::KeepOnScreens(saved, screens);
}
}  // namespace

// The handlers that the event loop calls catch at their entry (HandleException shows the box).
void TfrmMain::imgPlayClick() try { StartPlayback(); } catch (...) {
    Application->HandleException(this);
}

void TfrmMain::StartPlayback() {
    // Nothing to play, or no mode to play it in: say so and change nothing.
    if (ListBox2->Count() == 0) {
        ShowMessage(QStringLiteral("PlayListに再生したいファイルを追加してください。"));
        return;
    }
    const int line = ListBoxItemIndex(ListBox1);
    if (line == -1) {
        ShowMessage(QStringLiteral("ScreenSizeが指定されていません"));
        return;
    }
    // A ScreenSize check still pending from a move is void: the show takes the output as it is.
    catalogueCheck_.stop();
    // Keys must reach the window as they are typed, and every control goes out of reach.
    DisableInputMethod();
    QWidget* focusBefore = focusWidget();
    Panel1->hide();
    setFocus(Qt::OtherFocusReason);
    // The program places the window from here on; the last show's follower lets go.
    StopFollowingWindowManagerPlacement(this);
    // The bounds to come back to, taken before the border goes, with the frame the window manager
    // puts around the window. A kiosk start gets here as soon as the window is shown, before the
    // window manager has framed it or Qt has read that frame: the bounds were then the client
    // area's, or a half-read frame's, and the window came back one title bar lower or elsewhere.
    rememberFrame(true);
    FSavedWidth = Width();
    FSavedHeight = Height();
    FSavedTop = Top();
    FSavedLeft = Left();
    SetBorderStyle(TBorderStyle::bsNone);
    // Exclusive control and the mode switch. A failed step puts back everything the entry
    // changed, without a message.
    auto undo = [&] {
        RestoreWindowed();
        if (focusBefore != nullptr) focusBefore->setFocus(Qt::OtherFocusReason);
    };
    if (DirectDrawCreate(nullptr, &FDirectDraw, nullptr) != DD_OK) {
        FDirectDraw = nullptr;
        undo();
        return;
    }
    if (FDirectDraw->SetCooperativeLevel(this, kExclusiveFullScreen) != DD_OK) {
        undo();
        return;
    }
    const int entry = ModeEntryOfLine(ListBox1->count(), line);
    if (FDirectDraw->SetDisplayMode(static_cast<std::uint32_t>(static_cast<std::int32_t>(ModeWidth[entry])),
                                    static_cast<std::uint32_t>(static_cast<std::int32_t>(ModeHeight[entry])),
                                    static_cast<std::uint32_t>(static_cast<std::int32_t>(ModeBitCount[entry]))) !=
        DD_OK) {
        // The display refused the mode: everything comes back, then the user learns why nothing
        // happened. A kiosk start may have nobody in front of it, so its box closes itself.
        undo();
        const QString text = ModeRefusedText(entry);
        if (playFromStartOptions_) {
            ShowPlaybackErrorText(text);
        } else {
            ShowMessage(text);
        }
        return;
    }
    // The window now covers exactly the output that shows the show: boxes from here on stand
    // there, where the audience looks, even before Qt has learnt the output's new size.
    SetShowArea(geometry());
    ShowCursor(false);
    // Nothing may blank, dim or lock the screen while the show stands.
    awake_ = KeepSessionAwake(static_cast<unsigned long>(winId()));
    // A first clip that exists but cannot be opened undoes the entry, then its error is shown.
    try {
        StartFirstItem();
    } catch (const Exception&) {
        ShowCursor(true);
        undo();
        throw;
    }
    // Playing from here on, whether or not the first item could be opened.
    FPlaying = true;
    Application->OnIdle = [this](QObject* sender, bool& done) { PlaybackIdle(sender, done); };
}

void TfrmMain::StopPlayback() {
    // The media stops first, then the desktop mode comes back before the window is touched,
    // and the cursor last.
    if (!FPlaying) return;
    Application->OnIdle = nullptr;
    StopMedia();
    RestoreWindowed();
    ShowCursor(true);
}

void TfrmMain::RestoreWindowed() {
    // The display layer may hand the window back withdrawn (see CoveredWindow.h): it is shown again
    // once it has its border and bounds, so that the window manager takes it once, whole.
    const bool shown = isVisible();
    awake_.reset();  // the desktop's own idle settings apply again
    SetShowArea(std::nullopt);
    if (FDirectDraw != nullptr) {
        FDirectDraw->Release();
        FDirectDraw = nullptr;
    }
    SetBorderStyle(TBorderStyle::bsSizeable);
    // The window comes back where it was, unless the output it stood on has gone meanwhile: then
    // it comes back whole on one that is there.
    const layout::Place back =
        windowPlaceAmong(EnumDisplayOutputs(), {FSavedLeft, FSavedTop, FSavedWidth, FSavedHeight});
    SetWidth(back.Width);
    SetHeight(back.Height);
    SetTop(back.Top);
    SetLeft(back.Left);
    PanelScreen->show();
    Panel1->show();
    if (shown && !isVisible()) show();
    // A tiling or kiosk window manager keeps the window where it wants it, maybe without a word.
    FollowWindowManagerPlacement(this);
}

void TfrmMain::FormKeyPress(char16_t) try { StopPlayback(); } catch (...) {
    Application->HandleException(this);
}

void TfrmMain::PanelScreenClick() try { StopPlayback(); } catch (...) {
    Application->HandleException(this);
}

void TfrmMain::FormClick() {}
