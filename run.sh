#!/usr/bin/env bash
# Installs what is missing, builds, installs kestil into build/prefix and
# starts it from there (first on PATH, so that the recompile-and-restart key
# finds the same program): on $DISPLAY when there is one, else inside a
# private Xvfb; with a session bus of its own when none is reachable.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/deps.sh
install_deps "${KESTIL_PACKAGES[@]}" "${KESTIL_RUN_PACKAGES[@]}"

prefix="$PWD/build/prefix"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build -j "$(nproc)" --target kestil
cmake --install build >/dev/null

session_bin="$(mktemp -d)"
cleanup() { rm -rf "$session_bin"; }
trap cleanup EXIT
# The terminal key starts "wezterm"; without it, xterm stands in.
if ! command -v wezterm >/dev/null; then
  printf '#!/bin/sh\nexec xterm "$@"\n' >"$session_bin/wezterm"
  chmod 755 "$session_bin/wezterm"
fi
export PATH="$prefix/bin:$session_bin:$PATH"

if [ -z "${DISPLAY:-}" ]; then
  exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1920x1080x24 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r display_number <&3
  export DISPLAY=":$display_number"
  trap 'kill "$xvfb_pid" 2>/dev/null; cleanup' EXIT
  cat <<MSG
kestil: running on the private display $DISPLAY. To look at it:
  DISPLAY=$DISPLAY wmctrl -m
  DISPLAY=$DISPLAY xdotool key super+Return      (a terminal)
  xwd -root -display $DISPLAY -out kestil.xwd     (a screenshot)
MSG
fi

# The status line goes out on the session bus; kestil needs one to start.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  kestil "$@"
else
  dbus-run-session -- sh -c 'echo "kestil: session bus $DBUS_SESSION_BUS_ADDRESS (dbus-monitor --address ...)"; exec kestil "$@"' sh "$@"
fi
