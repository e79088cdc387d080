#!/usr/bin/env bash
# Whole-process comparison for ravlo.exe, run by hand under Wine:
#   bench/compare_starts_win32.sh [runs]
# Starts a program that exits at once, with ravlo.exe and with the floor
# (bench/spawn_floor_win32.cpp: one bare CreateProcessA with ravlo's flags
# and start-up record), and the same two with --hidden-console and with
# --output, and ravlo.exe with --pid-file against ravlo.exe, each pair alternating, timed from inside Wine by bench/time_starts_win32.cpp; prints
# each one's median time per start (until it exits, and until every process
# it caused has ended) and its ratio to the first of its pair; the third pair
# is the price of the hidden console: its floor against the plain floor.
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
log=$(windows_path "$bin")\\starts.log
pid_file=$(windows_path "$bin")\\start.pid
# The started program is the floor itself with no command line: it exits at
# once. Each pair alternates on its own: ravlo.exe against the floor, with
# and without --hidden-console, and the hidden console's floor against the
# plain one, which is the price of the hidden console itself.
# pair NAME LINE NAME LINE: the two commands' medians, a line each
pair() {
    wine "$bin/time_starts_win32.exe" "$runs" "$@" </dev/null >"$bin/times.txt"
    tr -d '\r' <"$bin/times.txt"
}
{
    pair floor "\"$floor\" \"$floor\"" ravlo.exe "\"$ravlo\" \"$floor\""
    pair "floor --hidden-console" "\"$floor\" --hidden-console \"$floor\"" \
        "ravlo.exe --hidden-console" "\"$ravlo\" --hidden-console \"$floor\""
    pair floor "\"$floor\" \"$floor\"" \
        "floor --hidden-console" "\"$floor\" --hidden-console \"$floor\""
    pair "floor --output" "\"$floor\" --output $log \"$floor\"" \
        "ravlo.exe --output" "\"$ravlo\" --output $log \"$floor\""
    # A start with a pid file that is not there yet (removed before each run)
    # against the same start without one.
    RAVLO_BENCH_FRESH=$pid_file pair ravlo.exe "\"$ravlo\" \"$floor\"" \
        "ravlo.exe --pid-file" "\"$ravlo\" --pid-file $pid_file \"$floor\""
} >"$bin/pairs.txt"
# The stop's return after its program's end, median of 100: printed last.
wine "$bin/time_stops_win32.exe" 100 "$ravlo" "$(windows_path "$bin")" </dev/null |
    tr -d '\r' >"$bin/stops.txt"
wineserver -k
awk -F '\t' '{ name[NR] = $1; t[NR] = $2; q[NR] = $3 }
     END { print "| program | until it exits (µs) | ratio | until its processes have ended (µs) | ratio |"
           print "| --- | ---: | ---: | ---: | ---: |"
           for (i = 1; i <= NR; ++i) {
               first = i % 2 == 1 ? i : i - 1
               printf "| %s | %.0f | %.3f | %.0f | %.3f |\n", name[i], t[i], t[i] / t[first], q[i], q[i] / q[first]
               if (i % 2 == 0 && i < NR) print "| | | | | |"
           }
         }' "$bin/pairs.txt"
cat "$bin/stops.txt"
