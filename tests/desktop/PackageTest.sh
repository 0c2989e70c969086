#!/usr/bin/env bash
# The Debian package: CPack makes it from the build into a scratch folder;
# its control fields name the libraries the binary links (computed by
# dpkg-shlibdeps, not written by hand) and the GStreamer plugins and sound
# server the program needs at run time; it holds every installed file under
# /usr plus the manual page and the copyright file; lintian finds no error in
# it; and the program it carries reports the package's version.
# Usage: PackageTest.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1"
source="$2"

work="$(mktemp -d "${TMPDIR:-/tmp}/cantorelle-package-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in cpack dpkg-deb dpkg-shlibdeps:dpkg-dev lintian; do
  command -v "${tool%%:*}" >/dev/null ||
    { echo "FAIL: ${tool%%:*} is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack failed" >&2
  exit 1
fi
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
deb="$work/out/cantorelle_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  echo "FAIL: no cantorelle_${version}_${arch}.deb; cpack made: $(ls "$work/out")" >&2
  exit 1
fi

# The control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = cantorelle ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
description="$(field Description)"
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the Description has no long part: $description"
grep -qi sing <<<"$description" || fail "the Description does not say what the program does for singers"
# One dependency per line, alternatives kept together ("a | b").
depends="$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ *$//')"
has_dependency() {  # a regular expression matched against whole dependencies
  grep -qE "^($1)( \\(.*\\))?\$" <<<"$depends"
}
# Found in the binary: each comes with the minimum version of the release
# it was built on, which a hand-written list would not know.
for library in 'libqt6(core|widgets|gui)6' 'libgstreamer1\.0-0' 'libsoundtouch[0-9a-z]*' 'libtag[0-9a-z]*' 'libasound2[a-z0-9]*'; do
  grep -qE "^$library \\(>= [^)]+\\)\$" <<<"$depends" || fail "Depends lacks the library $library with its version: $depends"
done
for plugins in gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav; do
  has_dependency "$plugins" || fail "Depends lacks $plugins: $depends"
done
has_dependency 'pulseaudio \| pipewire-pulse' || fail "Depends lacks the sound server 'pulseaudio | pipewire-pulse'"

# The files: those `cmake --install` installs, moved to /usr, and what a
# Debian package adds.
dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/files"
expect() {
  grep -qxF "$1" "$work/files" || fail "the package lacks $1"
}
expect /usr/bin/cantorelle
expect /usr/share/applications/org.cantorelle.Cantorelle.desktop
expect /usr/share/metainfo/org.cantorelle.Cantorelle.metainfo.xml
expect /usr/share/man/man1/cantorelle.1.gz
expect /usr/share/doc/cantorelle/copyright
expect /usr/share/cantorelle/cantorelle.HLP
expect /usr/share/cantorelle/start.wav
while IFS= read -r file; do
  expect "/usr/share/cantorelle/${file#"$source/data/"}"
done < <(find "$source/data/images" "$source/data/cursors" -type f | sort)
for file in "$source"/data/icons/hicolor/*/apps/cantorelle.png; do
  expect "/usr/share/icons/${file#"$source/data/icons/"}"
done
grep -q '^/usr/local/' "$work/files" && fail "files under /usr/local: $(grep '^/usr/local/' "$work/files" | head -3)"

# Unpacked, the manual page is the source's, and the program reports the
# package's version.
dpkg-deb --extract "$deb" "$work/root"
gzip -dc "$work/root/usr/share/man/man1/cantorelle.1.gz" | cmp -s - "$source/data/man/cantorelle.1" ||
  fail "the packaged manual page differs from data/man/cantorelle.1"
shown="$(env -i "$work/root/usr/bin/cantorelle" --version 2>&1)"
[ "$shown" = "cantorelle $version" ] || fail "the packaged program says '$shown'"
# The package's change log names this version at its top.
changelog_version="$(gzip -dc "$work/root/usr/share/doc/cantorelle/changelog.gz" | sed -n '1s/^cantorelle (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$version" ] || fail "the change log's newest entry is '$changelog_version', not $version"

# lintian: no error. Its warnings are listed for the reader, not failed on.
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors:"$'\n'"$(grep '^E: ' "$work/lintian.log")"
fi
grep -E '^[WIP]: ' "$work/lintian.log" >&2

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "$(basename "$deb"): $(wc -l <"$work/files") entries, $(grep -c '^W: ' "$work/lintian.log") lintian warnings, no error"
