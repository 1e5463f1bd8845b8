#!/usr/bin/env bash
# Installs what is missing, builds, installs kestil into build/prefix and
# starts it from there (first on PATH, so that the restart key finds the
# same program): on $DISPLAY when there is one, else inside a private Xvfb
# with a session bus of its own.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/deps.sh
install_deps "${KESTIL_PACKAGES[@]}" "${KESTIL_RUN_PACKAGES[@]}"

prefix="$PWD/build/prefix"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build -j "$(nproc)" --target kestil
cmake --install build >/dev/null
export PATH="$prefix/bin:$PATH"

if [ -n "${DISPLAY:-}" ]; then
  exec kestil "$@"
fi

exec 3< <(Xvfb -displayfd 1 -noreset -nolisten tcp -screen 0 1920x1080x24 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display_number <&3
export DISPLAY=":$display_number"
trap 'kill "$xvfb_pid" 2>/dev/null' EXIT
echo "kestil: running on private display $DISPLAY"
dbus-run-session -- kestil "$@"
