#include "PlacementFollower.h"

#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {
constexpr int kLookMs = 100;
constexpr int kLooks = 30;         // three seconds: window managers answer within a few frames
constexpr int kStableLooks = 3;    // a place seen this often in a row is the window manager's answer
constexpr const char* kName = "zukineo-placement-follower";

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The client area's bounds on the root window, as the X server has them now.
std::optional<QRect> serverBounds(QWidget* window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr || !window->testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry) return std::nullopt;
    std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> origin(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr));
    if (!origin) return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

class PlacementFollower : public QObject {
public:
    explicit PlacementFollower(QWidget* window) : QObject(window), window_(window), wanted_(window->geometry()) {
        setObjectName(QLatin1String(kName));
        timer_.setInterval(kLookMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }

private:
    void look() {
        if (++looks_ >= kLooks || window_ == nullptr) {
            deleteLater();
            timer_.stop();
            return;
        }
        if (!window_->isVisible() || window_->isFullScreen()) return;
        const std::optional<QRect> server = serverBounds(window_);
        if (!server || (*server == window_->geometry() && (*server == wanted_ || askedAgain_))) {
            stable_ = 0;
            return;
        }
        stable_ = *server == last_ ? stable_ + 1 : 1;
        last_ = *server;
        if (stable_ < kStableLooks) return;
        stable_ = 0;
        // Qt learns the server's bounds first, so that asking for the wanted ones is a change.
        window_->setGeometry(*server);
        if (!askedAgain_ && *server != wanted_) {
            // A window manager that took the new frame for part of the asked place (mutter, when
            // the border comes back) puts the window right on a second request; one that keeps
            // the window where it wants it (sway, cage) does not, and its place is taken then.
            askedAgain_ = true;
            window_->setGeometry(wanted_);
        }
    }

    QPointer<QWidget> window_;
    QRect wanted_;  // where the program asked for the window
    QTimer timer_;
    int looks_ = 0;
    int stable_ = 0;
    bool askedAgain_ = false;
    QRect last_;
};
}  // namespace

void FollowWindowManagerPlacement(QWidget* window) {
    if (window == nullptr) return;
    // One follower per window: a newer request starts the time again.
    for (QObject* earlier : window->findChildren<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) delete earlier;
    new PlacementFollower(window);
}
