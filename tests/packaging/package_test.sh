#!/usr/bin/env bash
# The two Debian packages, built by cpack from the build tree: corvina-cli_<version>_amd64.deb
# (the command line, needing no window library) and corvina_<version>_amd64.deb (the desktop
# program, a valid desktop entry and the icons, depending on corvina-cli). Each holds its
# copyright file, changelog and manual page, depends on the Debian package of every library its
# program links, runs from where it is unpacked, and has no error or warning from lintian
# (when installed).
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

cmake --build "$build" --target corvina corvina-cli >/dev/null
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log") ||
  { cat "$work/cpack.log"; echo "FAIL: cpack did not build the packages"; exit 1; }
desktop_deb="$work/out/corvina_${version}_amd64.deb"
cli_deb="$work/out/corvina-cli_${version}_amd64.deb"
for deb in "$desktop_deb" "$cli_deb"; do
  if [[ ! -f $deb ]]; then
    ls "$work/out"
    echo "FAIL: no $deb"
    exit 1
  fi
  echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"
done

# Both unpacked into one tree, as installing both puts them side by side.
root="$work/root"
dpkg-deb -x "$desktop_deb" "$root"
dpkg-deb -x "$cli_deb" "$root"

# What every package must be: its name, version and architecture, its documents, every library
# its program links coming from a package it depends on. Usage: check_package DEB NAME PROGRAM
check_package() {
  local deb=$1 name=$2 program=$3
  [[ $(dpkg-deb -f "$deb" Package) == "$name" ]] || fail "$name: package name"
  [[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "$name: package version"
  [[ $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || fail "$name: architecture"
  local maintainer
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ $maintainer == *@* && $maintainer != *localhost* ]] || fail "$name: maintainer '$maintainer'"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$name Depends: $depends"
  local contents
  contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
  for path in "./usr/bin/$program" "./usr/share/doc/$name/copyright" \
              "./usr/share/doc/$name/changelog.gz" "./usr/share/man/man1/$program.1.gz"; do
    grep -qxF "$path" <<<"$contents" || fail "$name lacks $path"
  done
  grep -q '^License: Expat$' "$root/usr/share/doc/$name/copyright" ||
    fail "$name: the copyright file does not name the licence"
  [[ $(zcat "$root/usr/share/doc/$name/changelog.gz" | head -1) == "$name ($version) "* ]] ||
    fail "$name: the changelog's latest entry is not for $name $version"

  while read -r lib; do
    local path owner found entry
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
    ((found)) || fail "$program links $lib from $owner, which $name does not depend on"
  done < <(objdump -p "$root/usr/bin/$program" | awk '/NEEDED/ {print $2}')

  if command -v lintian >/dev/null; then
    # Informational tags are shown as well; only errors and warnings fail the test.
    local lintian_out
    lintian_out=$(lintian --fail-on none --display-info --tag-display-limit 0 "$deb" 2>/dev/null) || true
    echo "lintian $name: ${lintian_out:-no tags}"
    if grep -qE '^[EW]: ' <<<"$lintian_out"; then
      fail "lintian reports errors or warnings for $name"
    fi
    # The hardening the build promises, which lintian reports only as information.
    if grep -q 'hardening-no-' <<<"$lintian_out"; then
      fail "$program lacks hardening that lintian looks for"
    fi
  fi
}
check_package "$desktop_deb" corvina corvina
check_package "$cli_deb" corvina-cli corvina-cli
command -v lintian >/dev/null || echo "lintian is not installed: its checks were skipped"

# The command line needs no window library, and the desktop program brings it along.
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
for window in libqt6gui6 libqt6widgets6 libqt6webengine qt6-qpa-plugins; do
  grep -qF "$window" <<<"$cli_depends" && fail "corvina-cli depends on $window"
done
grep -qF "corvina-cli (= $version)" <<<"$(dpkg-deb -f "$desktop_deb" Depends)" ||
  fail "corvina does not depend on corvina-cli $version"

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

# The unpacked programs answer without a display (and as root, as this test may run); the
# desktop program hands a verb over to the command line beside it.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
out=$("${headless[@]}" "$root/usr/bin/corvina" --version) || fail "corvina --version failed"
[[ $out == "corvina $version" ]] || fail "corvina --version printed '$out'"
echo "unpacked corvina --version: $out"
help=$("${headless[@]}" "$root/usr/bin/corvina" --help) || fail "corvina --help failed"
for word in --demo --version share records cancel export CORVINA_NETDISK_HOST CORVINA_CA_FILE; do
  grep -qF -- "$word" <<<"$help" || fail "corvina --help does not mention $word"
done
help=$("${headless[@]}" "$root/usr/bin/corvina-cli" --help) || fail "corvina-cli --help failed"
for verb in share records cancel export; do
  grep -qF -- "$verb" <<<"$help" || fail "corvina-cli --help does not mention $verb"
done
verb_help=$("${headless[@]}" "$root/usr/bin/corvina" records --help) ||
  fail "corvina records --help (handed over) failed"
grep -qF -- "--status" <<<"$verb_help" || fail "corvina records --help does not reach corvina-cli"

if command -v man >/dev/null; then
  manual=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/corvina.1.gz" 2>&1) || fail "man cannot read corvina(1)"
  for word in --demo --version corvina-cli CORVINA_NETDISK_HOST CORVINA_CA_FILE corvina.db \
              share-options.json SSLKEYLOGFILE; do
    grep -qF -- "$word" <<<"$manual" || fail "corvina(1) does not mention $word"
  done
  manual=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/corvina-cli.1.gz" 2>&1) ||
    fail "man cannot read corvina-cli(1)"
  for word in "share --cookies" --random-code --unknown-rows "records --cookies" --status \
              "cancel --cookies" --expired --yes "export --format" --ledger --output \
              "--format json" CORVINA_NETDISK_HOST "EXIT STATUS"; do
    grep -qF -- "$word" <<<"$manual" || fail "corvina-cli(1) does not mention $word"
  done
fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
