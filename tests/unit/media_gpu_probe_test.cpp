// Which video output a machine gets, from what the X server says of its GPU: the GPU output
// wherever a device may draw for it, the X11 outputs where mpv's GPU output could only draw on
// the processor (the software renderer, which costs a second to start and keeps LLVM loaded).
#include "GpuProbe.h"

#include <gtest/gtest.h>

namespace {
GpuProbe dri3(const char* driver) { return {true, false, std::string(driver)}; }
}  // namespace

TEST(GpuProbe, ChoosesTheVideoOutputFromTheServersAnswer) {
    struct Case {
        const char* what;
        GpuProbe probe;
        VideoPath expected;
    };
    const Case cases[] = {
        // Machines with a GPU keep the GPU output and hardware decoding.
        {"Intel", dri3("i915"), VideoPath::Gpu},
        {"Intel Xe", dri3("xe"), VideoPath::Gpu},
        {"AMD", dri3("amdgpu"), VideoPath::Gpu},
        {"older AMD", dri3("radeon"), VideoPath::Gpu},
        {"NVIDIA with nouveau", dri3("nouveau"), VideoPath::Gpu},
        {"NVIDIA's own driver (no DRI3, its own GLX)", {true, true, std::nullopt}, VideoPath::Gpu},
        {"a Raspberry Pi", dri3("v3d"), VideoPath::Gpu},
        {"an Arm board", dri3("panfrost"), VideoPath::Gpu},
        {"a virtual machine with 3D (virgl)", dri3("virtio_gpu"), VideoPath::Gpu},
        {"VMware", dri3("vmwgfx"), VideoPath::Gpu},
        {"a driver sysfs does not name", dri3(""), VideoPath::Gpu},
        // No X server to ask (mpv finds out, and the player leaves a software renderer).
        {"not asked", {false, false, std::nullopt}, VideoPath::Gpu},
        // Machines without a GPU for it go straight to the X11 outputs.
        {"no DRI3: Xorg's dummy or framebuffer driver, Xvfb", {true, false, std::nullopt}, VideoPath::X11},
        {"the firmware's framebuffer", dri3("simpledrm"), VideoPath::X11},
        {"a virtual display without 3D", dri3("vkms"), VideoPath::X11},
        {"QEMU's standard VGA", dri3("bochs-drm"), VideoPath::X11},
        {"QEMU's QXL", dri3("qxl"), VideoPath::X11},
        {"Hyper-V", dri3("hyperv_drm"), VideoPath::X11},
        {"a server's BMC", dri3("ast"), VideoPath::X11},
        {"a USB display", dri3("udl"), VideoPath::X11},
        // Where the server has no XVideo adaptor, they go without Xv, which would only fail; a
        // GPU's output keeps its way down to plain X11 as it is.
        {"no DRI3 and no Xv adaptor: Xorg's dummy driver", {true, false, std::nullopt, false}, VideoPath::PlainX11},
        {"the firmware's framebuffer, no Xv adaptor",
         {true, false, std::string("simpledrm"), false},
         VideoPath::PlainX11},
        {"Intel without an Xv adaptor", {true, false, std::string("i915"), false}, VideoPath::Gpu},
        {"not asked, nothing known of Xv", {false, false, std::nullopt, false}, VideoPath::Gpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChooseVideoPath(c.probe), c.expected);
    }
}
