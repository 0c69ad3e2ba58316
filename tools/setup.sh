#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine and
# fetches the Lua 5.1.5 source the engine is built from. Idempotent: when
# everything is present it only checks and returns.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # One package a line, so that additions merge cleanly.
  build-essential
  cmake
  ninja-build
  ccache
  pkg-config
  clang
  libclang-rt-14-dev
  patch
  dpkg-dev
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  lua-socket-dev
  lua-socket
  lua-filesystem-dev
  lua-lpeg-dev
  lua-lpeg
  lua-dkjson
  libegl-dev
  libgles-dev
  libegl-mesa0
  libgl1-mesa-dri
  glslang-tools
  libpng-dev
  libjpeg62-turbo-dev
  libgif-dev
  libtiff-dev
  libwebp-dev
  libheif-dev
  libsdl2-dev
  xvfb
  xauth
  libxtst-dev
  libpango1.0-dev
  libcairo2-dev
  libfontconfig-dev
  fonts-dejavu-core
  fonts-noto-color-emoji
  libopenal-dev
  libsndfile1-dev
  libvorbis-dev
  libogg-dev
  libssl-dev
  libsqlite3-dev
  libbox2d-dev
  libcurl4-openssl-dev
  libwpewebkit-1.1-dev
  libwpebackend-fdo-1.0-dev
  uuid-dev
  ca-certificates
  libcpp-httplib-dev
  libicu-dev
  libplist-dev
  libavcodec-dev
  libavformat-dev
  libswscale-dev
  libswresample-dev
  libavutil-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

APT_UPDATED=0
apt_update() {
  if [ "$APT_UPDATED" = 0 ]; then
    $SUDO apt-get update -qq
    APT_UPDATED=1
  fi
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- Lua 5.1.5 source, through Debian's own source client -------------------
LUA_DIR="$ROOT/third_party/download"
LUA_TARBALL="$LUA_DIR/lua5.1_5.1.5.orig.tar.gz"
LUA_SHA256="2640fc56a795f29d28ef15e13c34a47e223960b0240e8cb0a82d9b0738695333"

check_sha() {
  echo "$LUA_SHA256  $1" | sha256sum -c --status -
}

if [ ! -f "$LUA_TARBALL" ] || ! check_sha "$LUA_TARBALL"; then
  rm -f "$LUA_TARBALL"
  # A deb-src entry that mirrors the machine's own deb entries (same URIs and
  # suites), so no host name is written anywhere by this project.
  SRC_LIST=/etc/apt/sources.list.d/kestro-deb-src.sources
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && \
     ! grep -qs '^deb-src ' /etc/apt/sources.list; then
    tmp="$(mktemp)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$tmp"
      $SUDO install -m 644 "$tmp" "$SRC_LIST"
    elif [ -f /etc/apt/sources.list ]; then
      grep '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' > "$tmp"
      $SUDO install -m 644 "$tmp" /etc/apt/sources.list.d/kestro-deb-src.list
    fi
    rm -f "$tmp"
    APT_UPDATED=0
  fi
  apt_update
  mkdir -p "$LUA_DIR"
  (cd "$LUA_DIR" && apt-get source --download-only -qq lua5.1 >/dev/null)
  if [ ! -f "$LUA_TARBALL" ]; then
    echo "setup: apt-get source did not deliver lua5.1_5.1.5.orig.tar.gz" >&2
    exit 1
  fi
  if ! check_sha "$LUA_TARBALL"; then
    echo "setup: sha256 mismatch for $LUA_TARBALL; refusing it" >&2
    rm -f "$LUA_TARBALL"
    exit 1
  fi
  # Only the upstream tarball is used; drop Debian's packaging files.
  find "$LUA_DIR" -maxdepth 1 -type f ! -name 'lua5.1_5.1.5.orig.tar.gz' -delete
fi
echo "setup: ready"
