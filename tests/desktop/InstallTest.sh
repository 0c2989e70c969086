#!/usr/bin/env bash
# The installed program: `cmake --install` into a staging folder (DESTDIR)
# under a prefix other than the build's own puts every file where the
# desktop looks for it, the desktop entry and the software-centre metadata
# pass their validators and agree with each other and with the program, and
# the installed program, started from another folder, stays up and ends
# cleanly on SIGTERM.
# Usage: InstallTest.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build="$1"
source="$2"

id=org.cantorelle.Cantorelle
prefix=/opt/cantorelle-install-test
work="$(mktemp -d "${TMPDIR:-/tmp}/cantorelle-install-test.XXXXXX")"
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill -KILL "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in desktop-file-validate:desktop-file-utils appstreamcli:appstream; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing (package ${tool#*:}; scripts/setup.sh installs it)"
done

stage="$work/stage"
if ! DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi
root="$stage$prefix"

# Nothing may land outside the prefix: a rule with an absolute destination
# ignores the prefix given at install time.
while IFS= read -r stray; do
  fail "installed outside the prefix: ${stray#"$stage"}"
done < <(find "$stage" -type f -not -path "$root/*")

# Every file in its place, as the source has it.
expect_copy() {  # installed path (under the prefix), source file
  if [ ! -f "$root/$1" ]; then
    fail "missing: $prefix/$1"
  elif ! cmp -s "$root/$1" "$2"; then
    fail "differs from ${2#"$source/"}: $prefix/$1"
  fi
}
[ -x "$root/bin/cantorelle" ] || fail "missing or not executable: $prefix/bin/cantorelle"
expect_copy share/cantorelle/start.wav "$source/data/start.wav"
expect_copy share/cantorelle/cantorelle.HLP "$source/app/cantorelle.HLP"
data_files=0
# Every file of the skin (the images drawn at twice the size in images/2x/
# too) and the cursors.
while IFS= read -r file; do
  relative="${file#"$source/data/"}"
  expect_copy "share/cantorelle/$relative" "$file"
  data_files=$((data_files + 1))
done < <(find "$source/data/images" "$source/data/cursors" -type f | sort)
[ "$data_files" -ge 20 ] || fail "only $data_files skin and cursor files in the source tree"
icon_sizes=0
for file in "$source"/data/icons/hicolor/*/apps/cantorelle.png; do
  relative="${file#"$source/data/icons/"}"
  expect_copy "share/icons/$relative" "$file"
  icon_sizes=$((icon_sizes + 1))
done
[ "$icon_sizes" -ge 3 ] || fail "the icon comes in only $icon_sizes sizes"

# The desktop entry: valid, opens the program on the file it is given, for
# the song types the program loads, with an icon that the theme holds.
entry="$root/share/applications/$id.desktop"
if [ ! -f "$entry" ]; then
  fail "missing: $prefix/share/applications/$id.desktop"
else
  desktop-file-validate "$entry" || fail "desktop-file-validate rejects $id.desktop"
  key() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(key Exec)" = "cantorelle %f" ] || fail "Exec is '$(key Exec)'"
  icon="$(key Icon)"
  [ -f "$root/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the icon '$icon' is not in the hicolor theme"
  for type in audio/mpeg audio/x-wav audio/x-ms-wma; do
    [[ ";$(key MimeType)" == *";$type;"* ]] || fail "MimeType lacks $type"
  done
  [[ ";$(key Categories)" == *";AudioVideo;"* && ";$(key Categories)" == *";Audio;"* ]] ||
    fail "Categories '$(key Categories)' do not put it among the audio programs"
fi

# The software-centre metadata: valid, launches that entry, names the
# program's current version, and its id is the one the program gives the
# sound server for its streams.
metainfo="$root/share/metainfo/$id.metainfo.xml"
if [ ! -f "$metainfo" ]; then
  fail "missing: $prefix/share/metainfo/$id.metainfo.xml"
else
  # The project publishes no home page. AppStream 1.x warns of a missing one
  # (0.16 does not know that check, and refuses to hear of it).
  overrides=()
  as_version="$(appstreamcli --version | awk '{ print $NF }')"
  [ "${as_version%%.*}" -ge 1 ] 2>/dev/null && overrides+=(--override=url-homepage-missing=info)
  appstreamcli validate --no-net "${overrides[@]}" "$metainfo" ||
    fail "appstreamcli validate rejects $id.metainfo.xml"
  grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata has no release $version"
fi
grep -q "kApplicationId = \"$id\"" "$source/graphs/StreamProperties.h" ||
  fail "the sound streams' application.id is not $id"

# The installed program, started from an empty folder as a desktop menu
# would, with private temporary and per-user folders, stays up and ends on
# SIGTERM with status 0.
mkdir -p "$work/elsewhere" "$work/tmp" "$work/home"
(cd "$work/elsewhere" &&
  exec env TMPDIR="$work/tmp" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    XDG_CONFIG_HOME="$work/home/config" QT_QPA_PLATFORM=offscreen "$root/bin/cantorelle" \
    >"$work/program.out" 2>&1) &
program_pid=$!
sleep 2
if ! kill -0 "$program_pid" 2>/dev/null; then
  wait "$program_pid"
  fail "the installed program ended on its own within 2 s (status $?)"
  cat "$work/program.out" >&2
else
  kill -TERM "$program_pid"
  for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "the installed program did not end within 10 s of SIGTERM"
  else
    wait "$program_pid"
    status=$?
    [ "$status" -eq 0 ] || fail "the installed program ended on SIGTERM with status $status"
  fi
  program_pid=""
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "installed $data_files skin and cursor files, the icon in $icon_sizes sizes; both validators pass"
