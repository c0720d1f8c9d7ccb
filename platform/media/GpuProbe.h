// Whether mpv's GPU output would draw on a graphics processor, found before any mpv core draws.
//
// mpv's GPU output on a machine without a GPU comes up on Mesa's software renderer (llvmpipe),
// which costs about a second of processor time to start, keeps LLVM and its state in memory
// (over 50 MB) and draws slower than the X11 outputs. Rather than let mpv find that out, the
// player asks the X server which device it would hand a client for drawing (DRI3) and which
// kernel driver runs it: one round trip, no graphics library loaded. In the same look it asks
// whether the server has an XVideo adaptor at all, since mpv's Xv output would otherwise open an
// X connection of its own only to find none, on the way to every core's first picture.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct GpuProbe {
    bool asked = false;                     // an X server was there to ask
    bool vendorDriver = false;              // the server runs NVIDIA's own driver (its GLX, no DRI3)
    std::optional<std::string> dri3Driver;  // the kernel driver of the device DRI3 hands out ("i915", ...)
    bool xvAdaptor = true;                  // the server has an XVideo adaptor (assumed where it was not asked)
};

enum class VideoPath {
    Gpu,       // mpv's GPU output, with hardware decoding once it is up
    X11,       // the X11 outputs (Xv, then plain X11), decoding and scaling on the processor
    PlainX11,  // plain X11 alone, on a server without an XVideo adaptor: decoding and scaling on the processor
};

// mpv draws and decodes on the processor (the X11 outputs, with Xv or without).
constexpr bool OnProcessor(VideoPath path) { return path != VideoPath::Gpu; }

// The decision alone: the GPU output wherever a device may draw for it, and wherever the
// server could not be asked (mpv then still warns of a software renderer, and the player
// leaves it for the X11 outputs). The X11 outputs go without Xv where the server has no XVideo
// adaptor (Xorg's dummy and framebuffer drivers, Xvfb).
VideoPath ChooseVideoPath(const GpuProbe& probe);

// Asks the X server of the application's connection; the answer does not change during a run.
GpuProbe ProbeGpu();

// Tests stand in for the X server's answer here (see Replaceable.h); an empty function restores it.
using GpuProbeFactory = std::function<GpuProbe()>;
void SetGpuProbeFactory(GpuProbeFactory factory);
