#!/usr/bin/env bash
# The Debian package: built by cpack from the build tree, named corvina_<version>_amd64.deb,
# holding the program, a valid desktop entry and the icons, the copyright file, changelog and
# manual page, depending on the Debian package of every library the program links, runnable
# from where it is unpacked, and without an error or warning from lintian (when installed).
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

if ! command -v dpkg-deb >/dev/null; then
  echo "SKIPPED: dpkg-deb is not installed, so no Debian package can be built or read here"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target corvina >/dev/null
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log") ||
  { cat "$work/cpack.log"; echo "FAIL: cpack did not build the package"; exit 1; }
deb="$work/out/corvina_${version}_amd64.deb"
if [[ ! -f $deb ]]; then
  ls "$work/out"
  echo "FAIL: no $deb"
  exit 1
fi
echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/corvina ./usr/share/applications/corvina.desktop \
            ./usr/share/icons/hicolor/scalable/apps/corvina.svg \
            ./usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128}/apps/corvina.png; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done

[[ $(dpkg-deb -f "$deb" Package) == corvina ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version"
[[ $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

root="$work/root"
dpkg-deb -x "$deb" "$root"

desktop="$root/usr/share/applications/corvina.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "the desktop entry does not validate"
else
  fail "desktop-file-validate is missing (desktop-file-utils)"
fi
grep -qx 'Exec=corvina' "$desktop" || fail "the desktop entry does not start corvina"
grep -qx 'Icon=corvina' "$desktop" || fail "the desktop entry does not name the icon"
grep -q '^Categories=.*Network;' "$desktop" || fail "the desktop entry is not under Network"
# English by default, Chinese for a Chinese desktop.
grep -q '^Name=[ -~]*$' "$desktop" || fail "the desktop entry's default name is not English"
grep -q '^Name\[zh_CN\]=' "$desktop" || fail "the desktop entry has no Chinese name"
grep -q '^Comment\[zh_CN\]=' "$desktop" || fail "the desktop entry has no Chinese comment"
for size in 16 24 32 48 64 128; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/corvina.png"
  [[ $(file -b "$png" 2>/dev/null || true) == "PNG image data, $size x $size"* ]] ||
    [[ $(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n') == $(printf '%08x%08x' "$size" "$size") ]] ||
    fail "$png is not a ${size}x${size} PNG"
done

# Every library the program links comes from a package the .deb depends on.
while read -r lib; do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !found {print $NF; found = 1}')
  [[ -n $path ]] || { fail "$lib is not installed here"; continue; }
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
  owner=${owner%%:*}
  [[ -n $owner ]] || { fail "no package owns $lib"; continue; }
  found=0
  IFS=',' read -ra wanted <<<"$depends"
  for entry in "${wanted[@]}"; do
    entry=${entry# }
    [[ ${entry%% *} == "$owner" ]] && found=1
  done
  ((found)) || fail "$lib comes from $owner, which is not a dependency"
done < <(objdump -p "$root/usr/bin/corvina" | awk '/NEEDED/ {print $2}')

# The unpacked program answers without a display (and as root, as this test may run).
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/corvina" --version) || fail "corvina --version failed"
[[ $out == "corvina $version" ]] || fail "corvina --version printed '$out'"
echo "unpacked corvina --version: $out"
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/corvina" --help) || fail "corvina --help failed"
for word in --demo --version "share --cookies" CORVINA_NETDISK_HOST CORVINA_CA_FILE; do
  grep -qF -- "$word" <<<"$help" || fail "corvina --help does not mention $word"
done

# The documents Debian asks of every package, and the manual page.
for path in ./usr/share/doc/corvina/copyright ./usr/share/doc/corvina/changelog.gz \
            ./usr/share/man/man1/corvina.1.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q '^License: Expat$' "$root/usr/share/doc/corvina/copyright" ||
  fail "the copyright file does not name the licence"
[[ $(zcat "$root/usr/share/doc/corvina/changelog.gz" | head -1) == "corvina ($version) "* ]] ||
  fail "the changelog's latest entry is not for version $version"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == *@* && $maintainer != *localhost* ]] || fail "maintainer '$maintainer'"
if command -v man >/dev/null; then
  manual=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/corvina.1.gz" 2>&1) || fail "man cannot read corvina(1)"
  for word in --demo --version "share --cookies" --random-code CORVINA_NETDISK_HOST CORVINA_CA_FILE \
              corvina.db SSLKEYLOGFILE; do
    grep -qF -- "$word" <<<"$manual" || fail "corvina(1) does not mention $word"
  done
fi

# Debian's own checks: no error and no warning. Tags that cannot reasonably be fixed are
# overridden inside the package, each with its reason.
if command -v lintian >/dev/null; then
  # Informational tags are shown as well; only errors and warnings fail the test.
  lintian_out=$(lintian --fail-on none --display-info --tag-display-limit 0 "$deb" 2>/dev/null) || true
  echo "lintian: ${lintian_out:-no tags}"
  if grep -qE '^[EW]: ' <<<"$lintian_out"; then
    fail "lintian reports errors or warnings"
  fi
  # The hardening the build promises, which lintian reports only as information.
  if grep -q 'hardening-no-' <<<"$lintian_out"; then
    fail "the program lacks hardening that lintian looks for"
  fi
else
  echo "lintian is not installed: its checks were skipped"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
