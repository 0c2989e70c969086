#!/usr/bin/env bash
# Starts a private PulseAudio server with a null sink "cantorelle_null" (its
# monitor can be recorded with parec) and prints the environment to use it.
# Usage: eval "$(scripts/pulse.sh start)"; scripts/pulse.sh stop
set -euo pipefail
runtime="${CANTORELLE_PULSE_DIR:-${TMPDIR:-/tmp}/cantorelle-pulse-$(id -u)}"
case "${1:-start}" in
start)
  mkdir -p "$runtime"
  chmod 700 "$runtime"
  export PULSE_RUNTIME_PATH="$runtime" XDG_RUNTIME_DIR="$runtime" PULSE_STATE_PATH="$runtime/state"
  PULSE_SERVER="unix:$runtime/native"
  export PULSE_SERVER
  if ! pactl info >/dev/null 2>&1; then
    # As root PulseAudio wants --system; a per-user server is what the tests need.
    pulseaudio --system=false --daemonize=yes --exit-idle-time=-1 --disallow-exit -n \
      --load="module-native-protocol-unix socket=$runtime/native auth-anonymous=1" \
      --load="module-null-sink sink_name=cantorelle_null rate=44100 channels=2" \
      --load="module-always-sink" --log-target=file:"$runtime/pulse.log" 2>/dev/null || true
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  pactl set-default-sink cantorelle_null >/dev/null 2>&1 || true
  pactl info >/dev/null 2>&1 || { echo "echo 'PulseAudio did not start' >&2"; exit 1; }
  echo "export PULSE_RUNTIME_PATH='$runtime' XDG_RUNTIME_DIR='$runtime' PULSE_SERVER='$PULSE_SERVER'"
  ;;
stop)
  # The server refuses `pactl exit` (--disallow-exit, so that no test can end
  # it): end it by the process id it wrote, and wait until it has gone.
  # A pid file left by a server that died could name another process by now:
  # only a pulseaudio serving this folder's socket is ended.
  pid="$(cat "$runtime/pid" 2>/dev/null || true)"
  if [ -n "$pid" ] && grep -qa "socket=$runtime/native" "/proc/$pid/cmdline" 2>/dev/null &&
    kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  ;;
esac
