#!/usr/bin/env bash
# `cantorelle --version` and the other answers the program gives before its
# window starts: they need no display (run here with an empty environment,
# as on a fresh machine's root console), make no temporary folder, and end
# with the status scripts expect.
# Usage: VersionTest.sh PROGRAM PROJECT_VERSION
set -uo pipefail
program="$1"
version="$2"

work="$(mktemp -d "${TMPDIR:-/tmp}/cantorelle-version-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs the program with nothing but a private TMPDIR and HOME: no DISPLAY,
# no WAYLAND_DISPLAY, no QT_QPA_PLATFORM. Sets status, out and err.
run() {
  env -i PATH=/usr/bin:/bin TMPDIR="$work/tmp" HOME="$work/home" "$program" "$@" \
    >"$work/out" 2>"$work/err" </dev/null
  status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

# Each case: arguments | expected status | where the text goes | a text it must hold
cases=(
  "--version|0|stdout|cantorelle $version"
  "--help|0|stdout|cantorelle --version"
  "-h|0|stdout|cantorelle stretch"
  "--no-such-switch|2|stderr|Usage:"
)
for case in "${cases[@]}"; do
  IFS='|' read -r argument want_status stream want_text <<<"$case"
  run "$argument"
  [ "$status" -eq "$want_status" ] || fail "$argument: status $status, not $want_status (stderr: $err)"
  if [ "$stream" = stdout ]; then
    text="$out" other="$err"
  else
    text="$err" other="$out"
  fi
  [[ "$text" == *"$want_text"* ]] || fail "$argument: $stream lacks '$want_text': $text"
  [ -z "$other" ] || fail "$argument: wrote to the other stream too: $other"
done

# --version prints one line, exactly, so that scripts can compare it.
run --version
[ "$out" = "cantorelle $version" ] || fail "--version printed '$out', not 'cantorelle $version'"

# None of them started the program's work: no private temporary folder.
[ -z "$(ls -A "$work/tmp")" ] || fail "a temporary folder was made: $(ls -A "$work/tmp")"

# An answer that cannot be written is a failure, not a silent success.
if [ -w /dev/full ]; then
  env -i PATH=/usr/bin:/bin "$program" --version >/dev/full 2>/dev/null
  status=$?
  [ "$status" -ne 0 ] || fail "--version to a full disk ended with status 0"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "--version, --help, -h and a wrong switch answer without a display"
