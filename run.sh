#!/usr/bin/env bash
# Installs what is missing, builds, and starts kestil: on $DISPLAY when there
# is one, else inside a private Xvfb with a session bus of its own.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/deps.sh
install_deps

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kestil

if [ -n "${DISPLAY:-}" ]; then
  exec ./build/kestil "$@"
fi

exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1920x1080x24 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display_number <&3
export DISPLAY=":$display_number"
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
echo "kestil: running on private display $DISPLAY"
dbus-run-session -- ./build/kestil "$@"
