#!/usr/bin/env bash
# Tries the README's test command on a fresh machine of a Debian release:
# makes a minimal root of RELEASE with debootstrap, clones the committed HEAD
# of this checkout into it, runs `bash scripts/test.sh` there as root (as a
# new user of that release would, from nothing but the clone), prints the
# test summary and removes the root again.
#
# Usage: scripts/fresh-check.sh RELEASE [--package]   (RELEASE: bookworm or trixie)
#
# With --package it tries the Debian package instead: builds the .deb from
# the clone inside the fresh root (so that its dependencies are those of
# RELEASE), installs it with apt into a second, untouched copy of the fresh
# root, and checks there that `cantorelle --version` answers and that the
# program starts under Xvfb, stays up and ends cleanly on SIGTERM.
#
# Needs root (asks sudo for it otherwise), network access to the Debian
# mirror this machine's apt is configured with, and about 4 GB of disk in
# $TMPDIR (or /var/tmp). Takes about a quarter of an hour; everything runs at
# the lowest CPU priority. The whole output goes to a log file named at the
# start, and the test files of a failed run are kept beside it; the exit
# status is the test command's.
set -euo pipefail

usage() { echo "usage: $0 bookworm|trixie [--package]" >&2; exit 2; }
[ $# -eq 1 ] || [ $# -eq 2 ] || usage
release="$1"
case "$release" in
bookworm | trixie) ;;
*) usage ;;
esac
mode=test
if [ $# -eq 2 ]; then
  [ "$2" = --package ] || usage
  mode=package
fi

here="$(cd "$(dirname "$0")/.." && pwd)"
self="$here/scripts/fresh-check.sh"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -- bash "$self" "$@"
fi
# Lowest priority, so that the check does not starve whatever else runs.
if [ "$(nice)" -lt 19 ]; then
  exec nice -n 19 bash "$self" "$@"
fi
# A private mount table: the mounts below vanish with this process even if
# it is killed outright. The traps still unmount them on every other exit.
if [ -z "${CANTORELLE_FRESH_NS:-}" ] && command -v unshare >/dev/null &&
  unshare --mount --propagation private true 2>/dev/null; then
  export CANTORELLE_FRESH_NS=1
  exec unshare --mount --propagation private bash "$self" "$@"
fi

started=$SECONDS
say() { echo "[fresh-check $release $(date +%H:%M:%S)] $*"; }

command -v git >/dev/null || { echo "git is needed to clone the project" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap"
  { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y debootstrap; } >/dev/null 2>&1 ||
    { echo "could not install debootstrap with apt-get" >&2; exit 1; }
fi

# The Debian archive this machine's apt uses: apt's own reading of
# /etc/apt/sources.list and /etc/apt/sources.list.d/, the entry for the
# release this machine runs (not its -updates or -security suites).
host_codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
mirror="$(apt-get indextargets --format '$(TARGET_OF) $(RELEASE) $(REPO_URI)' 2>/dev/null |
  awk -v want="$host_codename" '$1 == "deb" && $2 == want { print $3; exit }')"
if [ -z "$mirror" ]; then
  echo "no Debian archive for '$host_codename' found in this machine's apt sources" >&2
  exit 1
fi
mirror="${mirror%/}"

work="$(mktemp -d "${TMPDIR:-/var/tmp}/cantorelle-fresh-$release.XXXXXX")"
root="$work/root"
# The package mode's second root: the fresh root as debootstrap left it,
# where only the package and what it depends on get installed.
install_root="$work/install-root"
log="$work.log"
: >"$log"
mounted=()

# Unmounts, newest first; true when nothing is left mounted under the root.
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  mounted=()
  ! awk -v r="$work/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # Anything still running inside a root (a PulseAudio server left by an
  # interrupted run) was started by this check: end it by its id.
  local p r
  for r in "$root" "$install_root"; do
    [ -d "$r" ] || continue
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/root" 2>/dev/null)" = "$r" ]; then
        kill -KILL "${p#/proc/}" 2>/dev/null || true
      fi
    done
  done
  if unmount_all; then
    rm -rf --one-file-system "$work"
  else
    echo "something is still mounted under $root; left it in place" >&2
  fi
  say "done in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s; log: $log"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

mount_in() {  # mount_in ROOT TARGET MOUNT-ARGUMENTS...
  local target="$1$2"
  shift 2
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}
mount_in_root() { mount_in "$root" "$@"; }

# What a program inside a root needs of the running system.
mount_system() {  # mount_system ROOT
  mount_in "$1" /proc -t proc proc
  mount_in "$1" /sys -t sysfs sysfs
  mount_in "$1" /dev --bind /dev
  mount_in "$1" /dev/pts --bind /dev/pts
  mount_in "$1" /dev/shm -t tmpfs tmpfs
}

# Runs a shell command as root inside ROOT, with a clean environment,
# appending its output to the log.
in_root() {  # in_root ROOT COMMAND
  chroot "$1" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "$2" >>"$log" 2>&1
}

# The package mode: build the .deb in the first root, install it in the
# second, try the installed program there. Returns 0 when all went well.
package_check() {
  say "building the package (scripts/setup.sh, then the package target)"
  if ! in_root "$root" 'cd /root/cantorelle && bash scripts/setup.sh && cmake --build build-release --target package'; then
    say "building the package failed; the last lines of the log:"
    tail -n 30 "$log"
    return 1
  fi
  local deb
  deb="$(ls "$root"/root/cantorelle/build-release/cantorelle_*.deb 2>/dev/null | head -n 1)"
  if [ -z "$deb" ]; then
    say "the package target made no cantorelle_*.deb"
    return 1
  fi
  say "built $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB"
  dpkg-deb --field "$deb" Depends | tee -a "$log"

  cp "$deb" "$install_root/root/"
  mount_system "$install_root"
  say "apt install ./$(basename "$deb") in a fresh $release root"
  if ! in_root "$install_root" "cd /root && apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$(basename "$deb") xvfb xauth"; then
    say "the package did not install; the last lines of the log:"
    tail -n 30 "$log"
    return 1
  fi

  local version failures=0
  version="$(dpkg-deb --field "$deb" Version)"
  local shown
  shown="$(chroot "$install_root" /usr/bin/env -i PATH=/usr/bin:/bin cantorelle --version 2>&1)" || true
  if [ "$shown" = "cantorelle $version" ]; then
    say "cantorelle --version: $shown"
  else
    say "FAIL: cantorelle --version printed '$shown', not 'cantorelle $version'"
    failures=$((failures + 1))
  fi

  # The window program on a virtual X display: up for 5 s, then SIGTERM,
  # after which it must end with status 0 within 10 s.
  say "starting the installed program under Xvfb"
  if in_root "$install_root" '
    mkdir -p /tmp/home && export HOME=/tmp/home QT_QPA_PLATFORM=xcb
    xvfb-run -a sh -c "
      cantorelle & pid=\$!
      sleep 5
      if ! kill -0 \$pid 2>/dev/null; then wait \$pid; echo \"the program ended by itself, status \$?\"; exit 1; fi
      kill -TERM \$pid
      for i in \$(seq 100); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
      if kill -0 \$pid 2>/dev/null; then echo \"no end within 10 s of SIGTERM\"; kill -KILL \$pid; exit 1; fi
      wait \$pid; status=\$?
      echo \"the program ended on SIGTERM with status \$status\"
      exit \$status"'; then
    say "the program started, stayed up 5 s and ended cleanly on SIGTERM"
  else
    say "FAIL: the program did not start and end cleanly; the last lines of the log:"
    tail -n 20 "$log"
    failures=$((failures + 1))
  fi
  say "$release, commit $commit: package check with $failures failure(s)"
  [ "$failures" -eq 0 ]
}

say "log: $log"
say "debootstrap $release from $mirror into $root"
extra=()
case "$mirror" in https:*) extra+=(--include=ca-certificates) ;; esac
script=()
[ -e "/usr/share/debootstrap/scripts/$release" ] || script=(/usr/share/debootstrap/scripts/sid)
if ! debootstrap --variant=minbase "${extra[@]}" "$release" "$root" "$mirror" "${script[@]}" >>"$log" 2>&1; then
  say "debootstrap failed; the last lines of the log:"
  tail -n 20 "$log"
  exit 1
fi

# What a Debian machine has besides its packages: name resolution, a host
# name, and no services started from inside package installs.
cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"

if [ "$mode" = package ]; then
  # The untouched copy, made before anything is built in the first root.
  cp -a "$root" "$install_root"
fi

say "cloning $here"
git clone --quiet --no-hardlinks "$here" "$root/root/cantorelle" >>"$log" 2>&1
commit="$(git -C "$root/root/cantorelle" log -1 --format='%h %s')"
say "testing commit $commit"

mount_system "$root"

if [ "$mode" = package ]; then
  package_check
  exit $?
fi

say "running bash scripts/test.sh (set-up, build, tests)"
status=0
chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /root/cantorelle && bash scripts/test.sh' >>"$log" 2>&1 || status=$?

say "$release, commit $commit: test command ended with status $status"
if [ "$status" -ne 0 ]; then
  # What a failed test leaves in its build folder (CTest's full log, the
  # end-to-end test's screen grab and program output) goes with the root:
  # keep it beside the log.
  kept="$work.kept"
  mkdir -p "$kept"
  cp -r "$root/root/cantorelle/build/Testing/Temporary/LastTest.log" \
    "$root/root/cantorelle/build/tests/e2e/"e2e-* "$kept/" 2>/dev/null || true
  say "the failed run's test files: $kept"
fi
if grep -q '% tests passed' "$log"; then
  sed -n '/% tests passed/,$p' "$log"
else
  echo "no test summary; the last lines of the log:"
  tail -n 40 "$log"
fi
exit "$status"
