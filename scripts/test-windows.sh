#!/usr/bin/env bash
# Builds ravlo.exe and its tests with MinGW-w64 and runs them under Wine, on a
# virtual display (Wine makes no window without one) and with a Wine prefix
# inside the build tree. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all

if [[ "${1:-}" == --on-display ]]; then
    shift
    # Wine's own background processes keep whatever output the first Wine
    # command had; on /dev/null they hold none of ctest's pipes open.
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot --init </dev/null >/dev/null 2>&1
    status=0
    ctest --preset windows "$@" || status=$?
    wineserver -k </dev/null >/dev/null 2>&1 || true
    exit "$status"
fi

cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
exec xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" "$0" --on-display "$@"
