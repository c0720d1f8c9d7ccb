#!/usr/bin/env bash
# CPack's Debian package: its name, its dependencies (from dpkg-shlibdeps, plus the packages
# that packaging/CMakeLists.txt names: libmpv2, which the player opens itself, the font and
# Qt's translations), its contents, and lintian with no error.
set -u
build=${1:?usage: package_test.sh BUILD_DIR}
ZK_CHECKS_NAME=package
# shellcheck source=checks.sh
. "$(dirname "$0")/checks.sh"

# The same as `cmake --build build --target package`, into a folder of our own.
(cd "$work" && cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 \
  || { echo "FAIL cpack"; cat "$work/cpack.log"; exit 1; }
deb=$work/zukineo_${ZK_VERSION}_amd64.deb
check "the package is zukineo_${ZK_VERSION}_amd64.deb" test -f "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "     Depends: $depends"
for package in fonts-ipafont-gothic qt6-translations-l10n libmpv2 libqt6widgets6 libxrandr2 libxss1 libwayland-client0 libqt6dbus6 libc6; do
  check "depends on $package" bash -c "echo '$depends' | tr ',' '\n' | sed 's/^ *//' | grep -q '^$package\b'"
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zukineo ./usr/libexec/zukineo/zukineo-watchdog ./usr/libexec/zukineo/zukineo-program.so \
            ./usr/share/applications/org.example.zukineo.desktop \
            ./usr/share/icons/hicolor/48x48/apps/zukineo.png \
            ./usr/share/metainfo/org.example.zukineo.metainfo.xml ./usr/share/man/man1/zukineo.1.gz \
            ./usr/share/doc/zukineo/copyright ./usr/share/doc/zukineo/changelog.gz; do
  check "holds $path" bash -c "echo '$contents' | grep -q ' $path\$'"
done
dpkg-deb -x "$deb" "$work/unpacked"
check "the player does not link libmpv (it opens libmpv.so.2 at the first Play)" \
  bash -c "! readelf -d '$work/unpacked/usr/bin/zukineo' | grep -q 'NEEDED.*libmpv'"
check "every file belongs to root" bash -c "! echo '$contents' | awk '{print \$2}' | grep -v '^root/root$'"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
code=$?
sed 's/^/     /' "$work/lintian.log"
check "lintian reports no error" test "$code" -eq 0
finish
