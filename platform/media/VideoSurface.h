// The native window that one mpv core draws into, and the backing store that keeps what the
// core draws while another surface covers it.
//
// A surface is a native child widget of the Display, shown only while it holds a clip. Making the
// Display itself native would turn it into an X window that hides, or forces native, every
// sibling stacked above it (the main window's controls). A surface covers the Display, or the
// rectangle that DisplayRect sets; it ignores mouse events, so Qt hands a click on the video to
// the Display, and it never takes the keyboard focus. Its black comes from the X server, which
// clears the window itself: Qt paints neither the surface nor anything under it, so its image
// of the full-screen window (shared with the server) is not kept resident through a show.
#pragma once

#include <QPointer>
#include <QWidget>

class VideoSurface {
public:
    VideoSurface() = default;
    // A hidden black surface over the whole Display, named for tests that look for it.
    VideoSurface(QWidget* display, const QString& name);
    ~VideoSurface();
    VideoSurface(VideoSurface&& other) noexcept;
    VideoSurface& operator=(VideoSurface&& other) noexcept;

    explicit operator bool() const { return !widget_.isNull(); }
    QWidget* operator->() const { return widget_.data(); }
    QWidget* widget() const { return widget_.data(); }

    // The surface's native window, made now if it is not yet (its top-level first, since the
    // surface's window is its child); 0 without a surface.
    WId nativeWindow() const;

    // Asks the X server to keep what is drawn into the windows inside the surface (mpv's video
    // window) while it is covered, and to show it by itself when the surface is raised. True
    // when it will: the server has a backing store and mpv's window is there.
    bool keepDrawings();
    bool drawingsKept() const { return drawingsKept_; }
    // mpv takes its video window down (its clip is stopped): nothing is kept any more.
    void forgetDrawings() { drawingsKept_ = false; }

    // Sends what Qt has asked of the X server (a raise, a show) now, not when the event loop next
    // flushes, so that mpv draws into a window that can be seen.
    static void flush();

private:
    QPointer<QWidget> widget_;   // child of the Display, deleted with it or by us
    bool drawingsKept_ = false;  // the X server keeps what mpv draws while it is covered
};
