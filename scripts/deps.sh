# Debian packages the build, the tests and a run need; sourced by test.sh and run.sh.
KESTIL_PACKAGES=(
  cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libx11-xcb-dev libxinerama-dev libxrandr-dev libgmp-dev libsystemd-dev
  xvfb xdotool wmctrl x11-utils x11-xserver-utils dbus-daemon dbus-bin xtrace clang
  xserver-xorg-core xserver-xorg-video-dummy
)
# What ./run.sh needs beside them: the terminal it falls back to and xwd for
# a look at a private display.
KESTIL_RUN_PACKAGES=(xterm x11-apps)

# Installs the packages named (by default KESTIL_PACKAGES) that are missing.
install_deps() {
  local missing=() p
  [ $# -gt 0 ] || set -- "${KESTIL_PACKAGES[@]}"
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
