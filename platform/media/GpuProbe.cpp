#include "GpuProbe.h"

#include "Replaceable.h"

#include <QGuiApplication>

#include <xcb/dri3.h>
#include <xcb/xcb.h>
#include <xcb/xv.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {
Replaceable<GpuProbeFactory> gpuProbeFactory;

// Kernel drivers of display devices that have no 3D engine, or none that Mesa drives: a
// client that draws with OpenGL on them gets the software renderer.
constexpr std::array<std::string_view, 15> kDisplayOnlyDrivers{
    "simpledrm", "simple-framebuffer", "efifb",   "vkms", "vgem", "bochs-drm", "bochs", "cirrus", "cirrus-qemu",
    "qxl",       "hyperv_drm",         "mgag200", "ast",  "udl",  "gm12u320",
};

template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

bool hasExtension(xcb_connection_t* connection, const char* name) {
    const XcbReply<xcb_query_extension_reply_t> reply(
        xcb_query_extension_reply(connection, xcb_query_extension(connection, std::strlen(name), name), nullptr),
        &std::free);
    return reply && reply->present;
}

// Whether the server has an adaptor for mpv's Xv output. The extension alone says nothing: Xorg
// offers it with every driver, the dummy driver too, which has no adaptor.
bool hasXvAdaptor(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_query_extension_reply_t* xv = xcb_get_extension_data(connection, &xcb_xv_id);
    if (xv == nullptr || !xv->present) return false;
    const XcbReply<xcb_xv_query_adaptors_reply_t> adaptors(
        xcb_xv_query_adaptors_reply(connection, xcb_xv_query_adaptors(connection, root), nullptr), &std::free);
    return adaptors && adaptors->num_adaptors > 0;
}

// The kernel driver of a device node, as sysfs names it ("i915", "amdgpu", ...); empty when it
// cannot be read.
std::string driverOf(int fd) {
    struct stat node {};
    if (fstat(fd, &node) != 0 || !S_ISCHR(node.st_mode)) return {};
    const std::string device = std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    const std::string link = "/sys/dev/char/" + device + "/device/driver";
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return {};
    const std::string_view path(target, static_cast<std::size_t>(length));
    return std::string(path.substr(path.rfind('/') + 1));
}

GpuProbe askXServer() {
    GpuProbe probe;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr) return probe;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screen.rem == 0) return probe;
    probe.asked = true;
    probe.vendorDriver = hasExtension(connection, "NV-GLX");
    probe.xvAdaptor = hasXvAdaptor(connection, screen.data->root);
    const xcb_query_extension_reply_t* dri3 = xcb_get_extension_data(connection, &xcb_dri3_id);
    if (dri3 == nullptr || !dri3->present) return probe;
    const XcbReply<xcb_dri3_query_version_reply_t> version(
        xcb_dri3_query_version_reply(connection, xcb_dri3_query_version(connection, 1, 0), nullptr), &std::free);
    if (!version) return probe;
    // The device the server would give a client to draw with (provider 0: its own choice).
    const XcbReply<xcb_dri3_open_reply_t> opened(
        xcb_dri3_open_reply(connection, xcb_dri3_open(connection, screen.data->root, 0), nullptr), &std::free);
    if (!opened || opened->nfd < 1) return probe;
    int* fds = xcb_dri3_open_reply_fds(connection, opened.get());
    probe.dri3Driver = driverOf(fds[0]);
    for (int i = 0; i < opened->nfd; ++i) close(fds[i]);
    return probe;
}
}  // namespace

VideoPath ChooseVideoPath(const GpuProbe& probe) {
    if (!probe.asked || probe.vendorDriver) return VideoPath::Gpu;
    // Without DRI3 Mesa draws on the processor (Xorg's dummy and framebuffer drivers, Xvfb,
    // Xwayland on a compositor that draws without a GPU).
    const VideoPath processor = probe.xvAdaptor ? VideoPath::X11 : VideoPath::PlainX11;
    if (!probe.dri3Driver) return processor;
    const bool displayOnly = std::find(kDisplayOnlyDrivers.begin(), kDisplayOnlyDrivers.end(), *probe.dri3Driver) !=
                             kDisplayOnlyDrivers.end();
    return displayOnly ? processor : VideoPath::Gpu;
}

GpuProbe ProbeGpu() {
    if (const auto* standIn = gpuProbeFactory.standIn()) return (*standIn)();
    return askXServer();
}

void SetGpuProbeFactory(GpuProbeFactory factory) { gpuProbeFactory.replace(std::move(factory)); }
