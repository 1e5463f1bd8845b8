#!/bin/sh
# What the benches need beyond the build's own dependencies: dwm, the peer
# PeerBench runs beside kestil.
set -e
command -v dwm >/dev/null && exit 0
if [ "$(id -u)" = 0 ]; then sudo=; else sudo=sudo; fi
$sudo apt-get install -y --no-install-recommends dwm || {
  $sudo apt-get update && $sudo apt-get install -y --no-install-recommends dwm
}
