#!/usr/bin/env bash
# Whole-process comparison for ravlo.exe, run by hand under Wine:
#   bench/compare_starts_win32.sh [runs]
# Starts a program that exits at once, with ravlo.exe and with the floor
# (bench/spawn_floor_win32.cpp: one bare CreateProcessA with ravlo's flags
# and start-up record), alternating, timed from inside Wine by
# bench/time_starts_win32.cpp; prints each one's median time per start and
# its ratio to the floor.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000}

cmake --preset windows-bench >/dev/null
cmake --build --preset windows-bench -j "$(nproc)" >/dev/null
bin=build/windows-bench/bin
export WINEPREFIX=$PWD/build/windows-bench/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
mkdir -p "$WINEPREFIX"
# Wine's services keep the streams of the first Wine command: start them quietly.
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1

windows_path() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
floor=$(windows_path "$bin/spawn_floor_win32.exe")
ravlo=$(windows_path "$bin/ravlo.exe")
# The started program is the floor itself with no command line: it exits at once.
wine "$bin/time_starts_win32.exe" "$runs" \
    floor "\"$floor\" \"$floor\"" \
    ravlo.exe "\"$ravlo\" \"$floor\"" </dev/null >"$bin/times.txt"
wineserver -k
tr -d '\r' <"$bin/times.txt" |
    awk '{ time = $NF; $NF = ""; sub(/ $/, ""); name[NR] = $0; t[NR] = time }
         END { print "| program | median per start (µs) | ratio to floor |"
               print "| --- | ---: | ---: |"
               for (i = 1; i <= NR; ++i) printf "| %s | %.0f | %.3f |\n", name[i], t[i], t[i] / t[1] }'
