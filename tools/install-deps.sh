#!/bin/sh
# Installs the Debian packages that building and testing lubench need, once:
# packages already present are left alone and nothing is fetched for them.
set -eu

packages="cmake ninja-build g++ make python3
gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib binutils-arm-none-eabi
picolibc-arm-none-eabi libstdc++-arm-none-eabi-picolibc
qemu-system-arm gdb-multiarch libgtest-dev
python3-png console-setup-linux"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "lubench: installing Debian packages:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
echo "lubench: packages installed"
