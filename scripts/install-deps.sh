#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when some are missing.
#   scripts/install-deps.sh [PACKAGE...]   also the packages named, for a
#                                           target that alone needs them
# With --fuzz, also what `make fuzz` needs: clang, its libFuzzer and sanitizer
# runtimes, and llvm-symbolizer for readable reports.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  nettle-dev librsvg2-bin file
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins fonts-liberation2
  libsqlite3-dev nlohmann-json3-dev
  # A relay between the updater and an emulated logger, for the stand-in
  # guard's end-to-end test.
  socat
  # The sleep inhibitor (sd-bus), and its tests: a private D-Bus daemon with
  # a mock logind.
  libsystemd-dev dbus-daemon python3-dbusmock
  # Adapters followed as they come and go (libudev), and its tests: umockdev
  # fakes sysfs and udev's announcements.
  libudev-dev umockdev libumockdev-dev
  locales
  # The window's tests on a real X server: Xvfb, a small window manager,
  # synthetic input, and the X client library the tests speak to it with.
  xvfb openbox xdotool x11-utils libxcb1-dev
  # The shells whose completion of quillon-cli the tests read.
  zsh fish
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev llvm)
  shift
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing Debian packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
