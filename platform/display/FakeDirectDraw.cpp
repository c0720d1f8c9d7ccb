/*
 * Test double of the DirectDraw layer: install hands the factory a lambda that creates
 * FakeDirectDraw objects, all bound to one FakeDisplay that scripts each result and records each
 * call. Every method logs its call before returning a scripted failure, so a failing step still
 * shows in the record. liveObjects counts objects not yet released, and uninstall clears the
 * factory, outputs source and change watcher.
 */
#include "FakeDirectDraw.h"

#include <QPointer>
#include <QWidget>

namespace {
class FakeDirectDraw : public IDirectDraw {
public:
    explicit FakeDirectDraw(FakeDisplay& display) : display_(display) { ++display_.liveObjects; }

    HRESULT EnumDisplayModes(std::uint32_t, DDSURFACEDESC*, void* context, LPDDENUMMODESCALLBACK callback) override {
        display_.calls.push_back("enum");
        // A failing enum returns before the callback runs, so the callback sees no modes.
        if (display_.enumResult != DD_OK) return display_.enumResult;
        for (const FakeMode& mode : display_.modes) {
            DDSURFACEDESC description;
            description.dwWidth = mode.width;
            description.dwHeight = mode.height;
            description.ddpfPixelFormat.dwRGBBitCount = mode.bitsPerPixel;
            // The callback may stop the walk early, and the result is still DD_OK.
            if (callback(&description, context) == DDENUMRET_CANCEL) break;
        }
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, std::uint32_t flags) override {
        display_.calls.push_back("cooperative " + std::to_string(flags));
        if (display_.cooperativeResult != DD_OK) return display_.cooperativeResult;
        // Only a successful call binds the window that later mode switches resize.
        window_ = window;
        display_.cooperativeWindow = window;
        return DD_OK;
    }

    HRESULT SetDisplayMode(std::uint32_t width, std::uint32_t height, std::uint32_t bpp) override {
        display_.calls.push_back("mode " + std::to_string(width) + "x" + std::to_string(height) + "x" +
                                 std::to_string(bpp));
        if (display_.displayModeResult != DD_OK) return display_.displayModeResult;
        display_.switches.push_back({width, height, bpp});
        display_.switched = true;
        // Like the real layer: the cooperative window covers the new mode, even one smaller than
        // its minimum size, which is lifted until the release.
        if (window_ != nullptr) {
            // Only the first switch saves the minimum, so after several switches Release restores
            // the size from before any of them, not the lifted 0x0.
            if (!minimumLifted_) {
                savedMinimum_ = window_->minimumSize();
                minimumLifted_ = true;
            }
            window_->setMinimumSize(0, 0);
            window_->setGeometry(0, 0, static_cast<int>(width), static_cast<int>(height));
        }
        return DD_OK;
    }

    HRESULT TestCooperativeLevel() override {
        display_.calls.push_back("test");
        // Before any switch, or after Release clears switched, the test gives DD_OK whatever
        // testResult holds.
        return display_.switched ? display_.testResult : DD_OK;
    }

    std::uint32_t Release() override {
        display_.calls.push_back("release");
        // window_ is a QPointer, so a window destroyed in the meantime is skipped.
        if (minimumLifted_ && window_ != nullptr) window_->setMinimumSize(savedMinimum_);
        display_.switched = false;
        --display_.liveObjects;
        // The object deletes itself: nothing may touch it after Release.
        delete this;
        return 0;
    }

private:
    FakeDisplay& display_;
    QPointer<QWidget> window_;
    bool minimumLifted_ = false;
    QSize savedMinimum_;
};
}  // namespace

void FakeDisplay::install() {
    SetDirectDrawFactory([this](IDirectDraw** out) {
        calls.push_back("create");
        if (createResult != DD_OK) return createResult;
        *out = new FakeDirectDraw(*this);
        return DD_OK;
    });
    SetDisplayOutputsSource([this] { return outputs; });
    SetDisplayChangeWatcher([this](std::function<void()> changed) {
        onChange = std::move(changed);
        auto watch = std::make_unique<QObject>();
        // Destroying the returned watch clears onChange, so change() after the watch ends calls
        // nothing.
        QObject::connect(watch.get(), &QObject::destroyed, [this] { onChange = nullptr; });
        return watch;
    });
}

void FakeDisplay::uninstall() {
    SetDirectDrawFactory({});
    SetDisplayOutputsSource({});
    SetDisplayChangeWatcher({});
}
