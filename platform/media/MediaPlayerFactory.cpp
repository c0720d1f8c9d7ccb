#include "MpvMediaPlayer.h"
#include "Replaceable.h"
#include "TMediaPlayer.h"

namespace {
Replaceable<MediaPlayerFactory> mediaPlayerFactory;
}  // namespace

void SetMediaPlayerFactory(MediaPlayerFactory factory) { mediaPlayerFactory.replace(std::move(factory)); }

std::unique_ptr<TMediaPlayer> CreateMediaPlayer(QObject* parent) {
    if (const auto* standIn = mediaPlayerFactory.standIn()) return (*standIn)(parent);
    return std::make_unique<MpvMediaPlayer>(parent);
}
