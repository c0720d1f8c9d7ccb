// The tests' one view of TfrmMain's private state: each field read by its own name, e.g.
// TfrmMainPeer(*form).FPlaying(). The window's code never uses this.
#pragma once

#include "Unit1.h"

// Each getter reads the form's field at the time of the call, so it reports the current state, not
// the state when the peer was made.
class TfrmMainPeer {
public:
    // Holds a reference to the form, not a copy, so the peer must not outlive it.
    explicit TfrmMainPeer(const TfrmMain& form) : form_(form) {}

    bool FPlaying() const { return form_.FPlaying; }
    bool FMediaOpen() const { return form_.FMediaOpen; }
    // The size and gap getters return the form's stored values unchanged, with no scaling or
    // conversion.
    std::int32_t FMinWidth() const { return form_.FMinWidth; }
    std::int32_t FMinHeight() const { return form_.FMinHeight; }
    std::int32_t FCheckBoxLoopBottomGap() const { return form_.FCheckBoxLoopBottomGap; }
    std::int32_t FImgLoopBottomGap() const { return form_.FImgLoopBottomGap; }
    std::int32_t FCheckBoxStretchBottomGap() const { return form_.FCheckBoxStretchBottomGap; }
    std::int32_t FImgStretchBottomGap() const { return form_.FImgStretchBottomGap; }
    std::int32_t FListBox1BottomGap() const { return form_.FListBox1BottomGap; }
    std::int32_t FImage2RightGap() const { return form_.FImage2RightGap; }
    std::int32_t FImgUeRightGap() const { return form_.FImgUeRightGap; }
    std::int32_t FImgPlayBottomGap() const { return form_.FImgPlayBottomGap; }
    std::int32_t FImgDeleteRightGap() const { return form_.FImgDeleteRightGap; }
    std::int32_t FImgDeleteBottomGap() const { return form_.FImgDeleteBottomGap; }
    std::int32_t FImgClearRightGap() const { return form_.FImgClearRightGap; }
    std::int32_t FImgClearBottomGap() const { return form_.FImgClearBottomGap; }
    std::int32_t FImgAddFileRightGap() const { return form_.FImgAddFileRightGap; }
    std::int32_t FImgAddFileBottomGap() const { return form_.FImgAddFileBottomGap; }
    std::int32_t FImgSitaRightGap() const { return form_.FImgSitaRightGap; }
    std::int32_t FImgSitaBottomGap() const { return form_.FImgSitaBottomGap; }
    std::int32_t FImgLoadRightGap() const { return form_.FImgLoadRightGap; }
    std::int32_t FImgLoadBottomGap() const { return form_.FImgLoadBottomGap; }
    std::int32_t FImgSaveRightGap() const { return form_.FImgSaveRightGap; }
    std::int32_t FImgSaveBottomGap() const { return form_.FImgSaveBottomGap; }
    std::int32_t FListBox2RightGap() const { return form_.FListBox2RightGap; }
    std::int32_t FListBox2BottomGap() const { return form_.FListBox2BottomGap; }
    // Returns the pointer the form holds; ownership does not pass to the caller.
    IDirectDraw* FDirectDraw() const { return form_.FDirectDraw; }
    std::int32_t FSavedWidth() const { return form_.FSavedWidth; }
    std::int32_t FSavedHeight() const { return form_.FSavedHeight; }
    std::int32_t FSavedTop() const { return form_.FSavedTop; }
    std::int32_t FSavedLeft() const { return form_.FSavedLeft; }
    // True only when the form set the flag for an auto-save file it could not read.
    bool FAutoSaveUnreadable() const { return form_.FAutoSaveUnreadable; }

private:
    const TfrmMain& form_;
};

// The form pointer must not be null: it is dereferenced without a check.
inline TfrmMainPeer Peer(const TfrmMain* form) { return TfrmMainPeer(*form); }
