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
    explicit PlacementFollower(QWidget* window) : QObject(window), window_(window) {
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
        if (!server || *server == window_->geometry()) {
            stable_ = 0;
            return;
        }
        stable_ = *server == last_ ? stable_ + 1 : 1;
        last_ = *server;
        if (stable_ >= kStableLooks) {
            window_->setGeometry(*server);
            stable_ = 0;
        }
    }

    QPointer<QWidget> window_;
    QTimer timer_;
    int looks_ = 0;
    int stable_ = 0;
    QRect last_;
};
}  // namespace

void FollowWindowManagerPlacement(QWidget* window) {
    if (window == nullptr) return;
    // One follower per window: a newer request starts the time again.
    for (QObject* earlier : window->findChildren<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) delete earlier;
    new PlacementFollower(window);
}
