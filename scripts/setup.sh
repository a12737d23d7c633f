#!/usr/bin/env bash
# Installs from Debian's archive whatever the build and the tests need and
# this machine lacks. Usage: setup.sh [host|all]
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev pkg-config)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
