#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: does nothing when every package is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools qt5-qmake
  qtbase5-private-dev qttranslations5-l10n
  libqt5sql5-sqlite libqt5websockets5-dev libqt5serialport5-dev
  qtdeclarative5-dev qtwebengine5-dev libqt5svg5-dev
  libxlsxwriter-dev libqrcodegencpp-dev
  libjemalloc-dev
  sqlite3 libsqlite3-dev jq e2fsprogs iproute2 util-linux xvfb xauth
  python3 python3-websockets zbar-tools
  clang libclang-rt-14-dev
  socat strace cups cups-client cups-bsd libcups2-dev printer-driver-cups-pdf poppler-utils python3-openpyxl
  libqt5svg5 qml-module-qtquick2 openssl
  fonts-wine
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
