#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every suite: the native
# tool (plainly, under valgrind's memcheck, and with AddressSanitizer and
# UndefinedBehaviorSanitizer), the libFuzzer targets for a bounded time, and
# ravlo.exe cross-built with MinGW-w64 and run under Wine.
# A missing tool never skips a suite: it is installed, or the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libgtest-dev valgrind clang libclang-rt-14-dev
          googletest g++-mingw-w64-x86-64 wine wine64 xvfb xauth)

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

echo "== native build and tests, with a start under memcheck"
cmake --preset release -DRAVLO_MEMCHECK=ON
cmake --build --preset release -j "$(nproc)"
ctest --preset release

echo "== native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan

echo "== fuzzing the join and the split"
cmake --preset fuzz -DRAVLO_FUZZ_SECONDS="${RAVLO_FUZZ_SECONDS:-30}"
cmake --build --preset fuzz -j "$(nproc)"
ctest --preset fuzz

echo "== Windows build, tests under Wine"
scripts/test-windows.sh
