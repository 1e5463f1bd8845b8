#!/bin/sh
# The peer table in one command: dwm installed where missing, the release
# build brought up to date, PeerBench run (arguments go to it).
set -e
cd "$(dirname "$0")/.."
sh bench/deps.sh || echo "dwm could not be installed: the table has no dwm row" >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j3 --target PeerBench
exec build/PeerBench "$@"
