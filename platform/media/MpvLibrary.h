// libmpv, opened when it is first needed instead of at the program's start.
//
// libmpv and what it pulls in (FFmpeg, the sound and video output libraries: about 170 shared
// libraries, 35 MB resident) take longer to load than the whole window takes to show. The
// program is therefore not linked against it: MpvLibrary.cpp defines the functions of
// <mpv/client.h> itself, and each forwards to libmpv.so.2, which the first call opens with
// dlopen. Code that talks to mpv includes <mpv/client.h> and calls it as usual.
//
// When libmpv.so.2 cannot be opened, mpv_create returns null and every other function gives
// its error value; the next call tries again (the package may have been installed meanwhile).
#pragma once

#include <memory>

struct mpv_handle;

// The file that the client API is loaded from: the library of API version 2 (Debian's libmpv2).
inline constexpr const char* kMpvLibraryFile = "libmpv.so.2";

// Opens libmpv now, or waits for an opening that is under way on another thread. True when it
// is loaded. Any thread may call it.
bool LoadMpvLibrary();

// True once libmpv is loaded; never loads it.
bool MpvLibraryLoaded();

// Starts opening libmpv on a helper thread and returns at once, so that the first Open finds
// it ready (it waits for the helper if that has not finished). Only the first call starts one.
void LoadMpvLibraryInBackground();

// The one owner of an mpv core: clears its wake-up callback (no callback may reach an owner that
// is going away; mpv guarantees none is running once that returns) and destroys the core.
struct MpvHandleDeleter {
    void operator()(mpv_handle* handle) const;
};
using MpvHandle = std::unique_ptr<mpv_handle, MpvHandleDeleter>;
