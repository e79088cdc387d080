#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite: the native
# tool, and ravlo.exe cross-built with MinGW-w64 and run under Wine.
# A missing tool never skips a suite: it is installed, or the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libgtest-dev googletest g++-mingw-w64-x86-64 wine wine64 xvfb xauth)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
        missing+=("$package")
done
if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

echo "== native build and tests"
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset release

echo "== Windows build, tests under Wine"
scripts/test-windows.sh
