#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing zukineo need,
# asking apt only for those that are missing.
set -euo pipefail
mode=${1:-run}
pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
      libmpv-dev libxrandr-dev libx11-dev libxcb1-dev libxcb-dri3-dev libxcb-xv0-dev libxss-dev libwayland-dev wayland-protocols
      fonts-ipafont-gothic qt6-translations-l10n)
if [ "$mode" = test ]; then
  pkgs+=(libgtest-dev libgmock-dev xserver-xorg-core xserver-xorg-video-dummy
         openbox xdotool x11-xserver-utils x11-apps x11-utils imagemagick ffmpeg mpv xauth
         dbus-x11 at-spi2-core python3-pyatspi python3-gi gir1.2-gtk-3.0 wmctrl fonts-dejavu-core
         desktop-file-utils appstream lintian dpkg-dev file man-db clang libclang-rt-14-dev ccache
         sway xwayland wtype grim swayidle python3-dbusmock systemd xrestop pulseaudio pulseaudio-utils
         gnome-shell gnome-session gnome-settings-daemon mutter gjs kwin-wayland kwin-style-breeze)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
