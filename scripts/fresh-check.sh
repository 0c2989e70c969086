#!/usr/bin/env bash
# Tries the README's test command on a fresh machine of a Debian release:
# makes a minimal root of RELEASE with debootstrap, clones the committed HEAD
# of this checkout into it, runs `bash scripts/test.sh` there as root (as a
# new user of that release would, from nothing but the clone), prints the
# test summary and removes the root again.
#
# Usage: scripts/fresh-check.sh RELEASE     (RELEASE: bookworm or trixie)
#
# Needs root (asks sudo for it otherwise), network access to the Debian
# mirror this machine's apt is configured with, and about 4 GB of disk in
# $TMPDIR (or /var/tmp). Takes about a quarter of an hour; everything runs at
# the lowest CPU priority. The whole output goes to a log file named at the
# start, and the test files of a failed run are kept beside it; the exit
# status is the test command's.
set -euo pipefail

usage() { echo "usage: $0 bookworm|trixie" >&2; exit 2; }
[ $# -eq 1 ] || usage
release="$1"
case "$release" in
bookworm | trixie) ;;
*) usage ;;
esac

here="$(cd "$(dirname "$0")/.." && pwd)"
self="$here/scripts/fresh-check.sh"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -- bash "$self" "$release"
fi
# Lowest priority, so that the check does not starve whatever else runs.
if [ "$(nice)" -lt 19 ]; then
  exec nice -n 19 bash "$self" "$release"
fi
# A private mount table: the mounts below vanish with this process even if
# it is killed outright. The traps still unmount them on every other exit.
if [ -z "${CANTORELLE_FRESH_NS:-}" ] && command -v unshare >/dev/null &&
  unshare --mount --propagation private true 2>/dev/null; then
  export CANTORELLE_FRESH_NS=1
  exec unshare --mount --propagation private bash "$self" "$release"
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
  ! awk -v r="$root/" 'index($2 "/", r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -d "$root" ]; then
    # Anything still running inside the root (a PulseAudio server left by an
    # interrupted run) was started by this check: end it by its id.
    local p
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ]; then
        kill -KILL "${p#/proc/}" 2>/dev/null || true
      fi
    done
  fi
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

mount_in_root() {  # mount_in_root TARGET MOUNT-ARGUMENTS...
  local target="$root$1"
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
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

say "cloning $here"
git clone --quiet --no-hardlinks "$here" "$root/root/cantorelle" >>"$log" 2>&1
commit="$(git -C "$root/root/cantorelle" log -1 --format='%h %s')"
say "testing commit $commit"

mount_in_root /proc -t proc proc
mount_in_root /sys -t sysfs sysfs
mount_in_root /dev --bind /dev
mount_in_root /dev/pts --bind /dev/pts
mount_in_root /dev/shm -t tmpfs tmpfs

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
