#include "DBusIdleInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QString>
#include <QVariantMap>

#include <array>
#include <optional>
#include <utility>

namespace {
// The desktop entry's name: GNOME lists the inhibitor under the application it names.
const QString kApplicationId = QStringLiteral("org.example.zukineo");
// Shown by desktops that list what keeps the session awake (GNOME's log-out dialog).
const QString kReason = QStringLiteral("全画面でムービーを再生しています");
// The session's idle flag, in GNOME's and the portal's Inhibit.
constexpr uint kIdleFlag = 8;
// A service that takes longer than this to answer is taken as one that is not there.
constexpr int kCallTimeoutMs = 5000;

// One service that grants idle inhibitors: the call that asks for one, and the call that releases
// the one its answer granted.
struct InhibitService {
    QDBusMessage (*inhibit)(unsigned long window);
    std::optional<QDBusMessage> (*release)(const QDBusMessage& granted);
};

// A call to a service that is asked only while it runs: none is started for a show.
QDBusMessage callWithoutStart(const QString& service, const QString& path, const QString& interface,
                              const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setAutoStartService(false);
    return call;
}

// The release of an inhibitor that its service granted as a number: the same object's `method`
// with that cookie.
std::optional<QDBusMessage> releaseCookie(const QDBusMessage& granted, const QString& service, const QString& path,
                                          const QString& method) {
    const QDBusReply<uint> cookie(granted);
    if (!cookie.isValid()) return std::nullopt;
    QDBusMessage call = callWithoutStart(service, path, service, method);
    call << cookie.value();
    return call;
}

const QString kGnome = QStringLiteral("org.gnome.SessionManager");
const QString kGnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// The desktops' services, in the order they are asked, each only while it runs. (A portal that
// is not running yet would be started only to ask the same desktop services, through its
// backend, that are asked here directly.)
const std::array<InhibitService, 3> kServices{{
    {[](unsigned long window) {
         QDBusMessage call = callWithoutStart(kGnome, kGnomePath, kGnome, QStringLiteral("Inhibit"));
         call << kApplicationId << static_cast<uint>(window) << kReason << kIdleFlag;
         return call;
     },
     [](const QDBusMessage& granted) {
         return releaseCookie(granted, kGnome, kGnomePath, QStringLiteral("Uninhibit"));
     }},
    {[](unsigned long) {
         QDBusMessage call = callWithoutStart(kScreenSaver, kScreenSaverPath, kScreenSaver, QStringLiteral("Inhibit"));
         call << kApplicationId << kReason;
         return call;
     },
     [](const QDBusMessage& granted) {
         return releaseCookie(granted, kScreenSaver, kScreenSaverPath, QStringLiteral("UnInhibit"));
     }},
    {[](unsigned long window) {
         QDBusMessage call =
             callWithoutStart(kPortal, QStringLiteral("/org/freedesktop/portal/desktop"),
                              QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
         const QString parent = window != 0 ? QStringLiteral("x11:%1").arg(window, 0, 16) : QString();
         call << parent << kIdleFlag << QVariantMap{{QStringLiteral("reason"), kReason}};
         return call;
     },
     [](const QDBusMessage& granted) -> std::optional<QDBusMessage> {
         // The inhibitor lasts as long as the request object that the answer names.
         const QDBusReply<QDBusObjectPath> handle(granted);
         if (!handle.isValid() || handle.value().path().isEmpty()) return std::nullopt;
         return callWithoutStart(kPortal, handle.value().path(), QStringLiteral("org.freedesktop.portal.Request"),
                                 QStringLiteral("Close"));
     }},
}};
}  // namespace

// Lives as long as a call is in flight or the hold lasts, whichever is longer: the watcher of a
// call in flight keeps it.
struct DBusIdleInhibitor::Inhibition : std::enable_shared_from_this<Inhibition> {
    Inhibition(QDBusConnection connection, unsigned long window) : bus(std::move(connection)), window(window) {}

    // Asks the next service in the list; after the last one, the desktop offers none.
    void askNext() {
        if (ended || next >= kServices.size()) return;
        const InhibitService& service = kServices[next++];
        // The watcher belongs to the application object, so one still waiting at exit is freed.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(service.inhibit(window), kCallTimeoutMs),
                                                    QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [self = shared_from_this(), &service](QDBusPendingCallWatcher* answered) {
                             answered->deleteLater();
                             self->granted(service, answered->reply());
                         });
    }

    void granted(const InhibitService& service, const QDBusMessage& answer) {
        if (answer.type() != QDBusMessage::ReplyMessage) {
            askNext();  // not there, or not answering: the next service
            return;
        }
        release = service.release(answer);
        if (ended) end();  // the show ended while the call was in flight
    }

    void end() {
        ended = true;
        if (release) bus.send(*std::exchange(release, std::nullopt));
    }

    QDBusConnection bus;
    unsigned long window = 0;
    std::size_t next = 0;                 // the next service to ask
    bool ended = false;                   // the hold has been let go
    std::optional<QDBusMessage> release;  // the call that releases the inhibitor granted
};

DBusIdleInhibitor::DBusIdleInhibitor(std::shared_ptr<Inhibition> inhibition) : inhibition_(std::move(inhibition)) {}

std::unique_ptr<DBusIdleInhibitor> DBusIdleInhibitor::Take(unsigned long window) {
    if (QCoreApplication::instance() == nullptr) return nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    auto inhibition = std::make_shared<Inhibition>(bus, window);
    inhibition->askNext();
    return std::unique_ptr<DBusIdleInhibitor>(new DBusIdleInhibitor(std::move(inhibition)));
}

DBusIdleInhibitor::~DBusIdleInhibitor() { inhibition_->end(); }
