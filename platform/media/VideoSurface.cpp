#include "VideoSurface.h"

#include <QEvent>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {
xcb_connection_t* xcbConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Qt gives a native window no ground of its own: mapped or moved, it shows what was on the
// screen there (the main window's list, as a show begins) until Qt has painted it, and Qt
// paints only once the main thread is back from opening a clip. The surface's window gets a
// black ground, which the X server fills at once, as soon as Qt has made it.
//
// That ground is the surface's only black: Qt never paints it. Qt paints a widget into its
// top-level's backing store (an image of the whole window, shared with the X server) and copies
// it out from there; a surface painted that way kept a full-screen image resident through the
// whole show for nothing. Opaque, so that Qt paints nothing under it either.
class Surface final : public QWidget {
public:
    explicit Surface(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WinIdChange) groundBlack();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {}

private:
    void groundBlack() const {
        xcb_connection_t* connection = xcbConnection();
        const WId window = internalWinId();
        if (connection == nullptr || window == 0) return;
        const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
        if (screen.rem == 0) return;
        const std::uint32_t black = screen.data->black_pixel;
        xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window), XCB_CW_BACK_PIXEL, &black);
    }
};
}  // namespace

VideoSurface::VideoSurface(QWidget* display, const QString& name) : widget_(new Surface(display)) {
    QWidget* surface = widget_.data();
    surface->setObjectName(name);
    // A native window of its own for mpv, without making the Display or its ancestors
    // and siblings native.
    surface->setAttribute(Qt::WA_DontCreateNativeAncestors);
    surface->setAttribute(Qt::WA_NativeWindow);
    surface->setFocusPolicy(Qt::NoFocus);
    surface->setGeometry(display->rect());
    surface->hide();
}

VideoSurface::~VideoSurface() { delete widget_.data(); }

VideoSurface::VideoSurface(VideoSurface&& other) noexcept
    : widget_(std::exchange(other.widget_, nullptr)), drawingsKept_(std::exchange(other.drawingsKept_, false)) {}

VideoSurface& VideoSurface::operator=(VideoSurface&& other) noexcept {
    if (this != &other) {
        delete widget_.data();
        widget_ = std::exchange(other.widget_, nullptr);
        drawingsKept_ = std::exchange(other.drawingsKept_, false);
    }
    return *this;
}

WId VideoSurface::nativeWindow() const {
    if (!widget_) return 0;
    widget_->window()->winId();
    return widget_->winId();
}

bool VideoSurface::keepDrawings() {
    // What mpv draws into its window while another surface covers it is lost without a
    // backing store, and mpv draws it again only when it gets to it (see MpvCore's
    // drawFirstPictureAgain). With one the X server keeps it and shows it at the raise by itself.
    // mpv's window lives inside the surface's and stays from clip to clip while its core keeps
    // its video output.
    drawingsKept_ = false;
    xcb_connection_t* connection = xcbConnection();
    if (connection == nullptr || !widget_) return false;
    // A server without backing store: mpv draws the first picture again at the swap instead.
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screen.rem == 0 || screen.data->backing_stores == XCB_BACKING_STORE_NOT_USEFUL) return false;
    const auto window = static_cast<xcb_window_t>(widget_->winId());
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &std::free);
    if (!tree) return false;
    const std::uint32_t whenMapped = XCB_BACKING_STORE_WHEN_MAPPED;
    const int count = xcb_query_tree_children_length(tree.get());
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < count; ++i)
        xcb_change_window_attributes(connection, children[i], XCB_CW_BACKING_STORE, &whenMapped);
    drawingsKept_ = count > 0;
    return drawingsKept_;
}

void VideoSurface::flush() {
    if (xcb_connection_t* connection = xcbConnection()) xcb_flush(connection);
}
