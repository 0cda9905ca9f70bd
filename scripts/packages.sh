#!/usr/bin/env bash
# The one list of Debian packages the project needs, and their installer.
# Idempotent: installs only what is missing, and says nothing when all are present.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang libclang-rt-14-dev lld python3
  clang-format clang-tidy
  # libraries
  libluajit-5.1-dev libphysfs-dev zlib1g-dev libvorbis-dev libssl-dev
  libprotobuf-dev protobuf-compiler libabsl-dev liblzma-dev
  libglew-dev libsdl2-dev libx11-dev libopenal-dev libasio-dev libcpp-httplib-dev
  nlohmann-json3-dev libfmt-dev libinih-dev libqrcodegencpp-dev libutfcpp-dev uuid-dev
  libre2-dev
  # tests, benchmarks and the references they measure against
  libgtest-dev libgmock-dev libbenchmark-dev libspng-dev libpng-dev libyaml-cpp-dev
  libgumbo-dev libmodest-dev liblitehtml-dev
  # the independent WebSocket peer of the network tests
  python3-websockets
  xvfb xauth libgl1-mesa-dri libglx-mesa0 mesa-utils-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
