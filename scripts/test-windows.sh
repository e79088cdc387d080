#!/usr/bin/env bash
# Builds ravlo.exe and its tests with MinGW-w64 and runs them under Wine, on a
# virtual X display (Wine makes no window without one). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" ctest --preset windows "$@"
