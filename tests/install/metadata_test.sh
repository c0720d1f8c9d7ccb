#!/usr/bin/env bash
# cmake --install into a staging folder, then the desktop entries, the AppStream file, the
# icons and the manual page as desktops and Debian read them.
set -u
build=${1:?usage: metadata_test.sh BUILD_DIR}
ZK_CHECKS_NAME=metadata
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

cmake --install "$build" --prefix "$work/usr" >/dev/null || { echo "FAIL cmake --install"; exit 1; }
share=$work/usr/share
app=$share/applications/org.example.zukineo.desktop

check "bin/zukineo is installed" test -x "$work/usr/bin/zukineo"
check "the watchdog is in libexec/zukineo/" test -x "$work/usr/libexec/zukineo/zukineo-watchdog"
check "the program that bin/zukineo loads is in libexec/zukineo/" test -f "$work/usr/libexec/zukineo/zukineo-program.so"
check "bin/zukineo loads neither Qt nor mpv itself" bash -c "! objdump -p '$work/usr/bin/zukineo' | grep NEEDED | grep -e libQt -e libmpv"
check "desktop-file-validate: the menu entry" desktop-file-validate "$app"
check "desktop-file-validate: the kiosk autostart example" \
  desktop-file-validate "$share/doc/zukineo/examples/kiosk-autostart.desktop"
# The systemd user units, as the user's service manager would read them. Their ExecStart names
# the packaged program; here it runs the staged one, since verify checks that it can be run.
examples=$share/doc/zukineo/examples
units=(zukineo-kiosk.service zukineo-kiosk-open.timer zukineo-kiosk-close.timer zukineo-kiosk-close.service)
mkdir -p "$work/units" "$work/runtime"
for unit in "${units[@]}"; do
  check "the example $unit is installed" test -f "$examples/$unit"
  sed "s|^ExecStart=/usr/bin/zukineo |ExecStart=$work/usr/bin/zukineo |" "$examples/$unit" > "$work/units/$unit"
done
check "systemd-analyze --user verify: the kiosk units" \
  bash -c "cd '$work/units' && XDG_RUNTIME_DIR='$work/runtime' systemd-analyze --user verify --man=no ${units[*]}"
check "the show's unit runs the packaged program with --play and restarts it when it dies" \
  bash -c "grep -qx 'ExecStart=/usr/bin/zukineo --play .*' '$examples/zukineo-kiosk.service' &&
           grep -qx 'Restart=on-failure' '$examples/zukineo-kiosk.service'"
check "the opening timer starts the show" grep -qx 'Unit=zukineo-kiosk.service' "$examples/zukineo-kiosk-open.timer"
check "the closing timer's service stops the show" \
  grep -qx 'Conflicts=zukineo-kiosk.service' "$examples/zukineo-kiosk-close.service"
check "the entry opens files" grep -qx 'Exec=zukineo %F' "$app"
check "the entry's categories" grep -qx 'Categories=AudioVideo;Video;Player;' "$app"
check "AVI and MPEG come first among the video types, the still pictures after them" grep -q '^MimeType=video/x-msvideo;.*video/mpeg;.*video/mp4;.*video/x-matroska;.*video/webm;.*video/quicktime;.*video/x-ms-wmv;.*video/x-flv;image/jpeg;image/png;image/webp;image/bmp;image/gif;$' "$app"
check "the entry speaks Japanese too" grep -q '^Comment\[ja\]=' "$app"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$share/metainfo/org.example.zukineo.metainfo.xml"
check "the AppStream release is the program's version" \
  grep -q "<release version=\"$ZK_VERSION\"" "$share/metainfo/org.example.zukineo.metainfo.xml"
for size in 16 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/zukineo.png
  check "icon ${size}x${size} is a PNG of that size" \
    bash -c "file '$icon' | grep -q 'PNG image data, $size x $size, 8-bit/color RGBA'"
done
check "the manual page renders without warnings" \
  bash -c "out=\$(MANWIDTH=80 man --warnings -l '$share/man/man1/zukineo.1.gz' 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$out\"; false; }"
check "the manual page names every option of --help" bash -c "
  for option in \$('$work/usr/bin/zukineo' --help | sed -n 's/^  \(--[^ ]*\).*/\1/p'); do
    MANWIDTH=200 man -l '$share/man/man1/zukineo.1.gz' 2>/dev/null | grep -q -- \"^ *\$option\\b\" || { echo \"missing: \$option\"; exit 1; }
  done"
check "the Debian copyright file" test -s "$share/doc/zukineo/copyright"
check "the changelog reads as a Debian changelog" \
  bash -c "zcat '$share/doc/zukineo/changelog.gz' | dpkg-parsechangelog -l - -S Version | grep -qx '$ZK_VERSION'"
finish
