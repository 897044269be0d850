#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the client need,
# only when one of them is missing.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang libclang-rt-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-cryptography python3-numpy python3-scipy zlib1g-dev libssl-dev libsquish-dev fonts-dejavu-core python3-pil libjpeg62-turbo-dev imagemagick libjpeg-turbo-progs libxml2-utils
  xkb-data x11proto-dev openssl
  libsodium-dev iso-codes
  libsdl2-dev libfreetype-dev fonts-dejavu-extra xvfb xdotool
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libpng-dev
  gnutls-bin libgnutls28-dev python3-gi python3-aiosmtpd iproute2 iputils-tracepath
  lame mpg123 libmpg123-dev sox
  libopenal-dev
  python3-shapely python3-mpmath python3-skimage
  libnvtt-bin
  universal-ctags
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
