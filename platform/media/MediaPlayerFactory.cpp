#include "MpvLibrary.h"
#include "MpvMediaPlayer.h"
#include "Replaceable.h"
#include "TMediaPlayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace {
Replaceable<MediaPlayerFactory> mediaPlayerFactory;

// Starts loading libmpv on a helper thread once a window of the program has been drawn for
// the first time: the window does not wait for the library, and the first Play finds it
// loaded. Any earlier use of mpv loads it on the spot. Lives as a child of the player.
class LoadMpvOnceShown : public QObject {
public:
    explicit LoadMpvOnceShown(QObject* player) : QObject(player) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && watched->isWindowType() && static_cast<QWindow*>(watched)->isExposed()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: the window paints while it handles this exposure, and the loading starts
            // only after that.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    LoadMpvLibraryInBackground();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};
}  // namespace

void SetMediaPlayerFactory(MediaPlayerFactory factory) { mediaPlayerFactory.replace(std::move(factory)); }

std::unique_ptr<TMediaPlayer> CreateMediaPlayer(QObject* parent) {
    if (const auto* standIn = mediaPlayerFactory.standIn()) return (*standIn)(parent);
    auto player = std::make_unique<MpvMediaPlayer>(parent);
    if (QCoreApplication::instance() != nullptr) new LoadMpvOnceShown(player.get());
    return player;
}
