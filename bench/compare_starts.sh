#!/usr/bin/env bash
# Whole-process comparison, run by hand: bench/compare_starts.sh [runs]
# Starts /bin/true many times with ravlo, setsid -f, nohup … &, daemonize and
# the floor (bench/spawn_floor.cpp: one bare posix_spawnp, linked as ravlo
# is), and with ravlo --output against the floor that opens the same log, round-robin, and prints each one's median time per start (spawn of the
# tool to its exit, as a caller waits for it) and its ratio to the floor; then
# the instructions that ravlo's own process executes against the floor's
# (valgrind --tool=callgrind, which does not follow the started program);
# then what closing the caller's descriptors costs where close_range is
# missing: with 1,000 descriptors open (by /proc/self/fd), and at a limit of
# 1,048,576 (or the highest the machine allows) without /proc (one number at
# a time), each against the same sandbox with close_range at hand. Run as
# root (the sandbox hides /proc in a mount namespace).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-2000}

needed=()
for tool in daemonize valgrind setsid nohup; do
    command -v "$tool" >/dev/null || needed+=("$tool")
done
# A German locale to make, and the C library's German texts.
[[ -e /usr/share/i18n/locales/de_DE && -e /usr/share/locale/de/LC_MESSAGES/libc.mo ]] ||
    needed+=(locales libc-l10n)
if ((${#needed[@]} > 0)); then
    [[ $(id -u) -eq 0 ]] || { echo "install first: apt-get install -y --no-install-recommends ${needed[*]}" >&2; exit 1; }
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${needed[@]}"
fi

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
bin=build/bench/bin

# The log of the --output rows: each appends nothing, as /bin/true says nothing.
log=$PWD/build/bench/starts.log
"$bin/time_starts" "$runs" \
    floor "$bin/spawn_floor" /bin/true -- \
    ravlo "$bin/ravlo" /bin/true -- \
    "setsid -f" setsid -f /bin/true -- \
    "nohup … &" sh -c 'nohup /bin/true >/dev/null 2>&1 &' -- \
    daemonize daemonize /bin/true -- \
    "floor --output" "$bin/spawn_floor" --output "$log" /bin/true -- \
    "ravlo --output" "$bin/ravlo" --output "$log" /bin/true |
    awk '{ time = $NF; $NF = ""; sub(/ $/, ""); name[NR] = $0; t[NR] = time }
         END { print "| tool | median per start (µs) | ratio to floor |"
               print "| --- | ---: | ---: |"
               for (i = 1; i <= NR; ++i) {
                   floor = name[i] ~ /--output/ ? t[NR - 1] : t[1]
                   printf "| %s | %.0f | %.3f |\n", name[i], t[i], t[i] / floor
               } }'

# instructions COMMAND...: what the tool's own process executed. A failed
# start's child, which valgrind runs as a fork of its own, reports too, and
# first: the tool's is the lower PID.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/^==\([0-9]*\)== Collected : *\([0-9]*\)$/\1 \2/p' | sort -n | head -n 1 | cut -d' ' -f2
}
floor_ir=$(instructions "$bin/spawn_floor" /bin/true)
ravlo_ir=$(instructions "$bin/ravlo" /bin/true)
echo
echo "| program | instructions (callgrind) | ratio to floor |"
echo "| --- | ---: | ---: |"
echo "| floor | $floor_ir | 1.000 |"
row() { awk -v name="$1" -v r="$2" -v f="$floor_ir" 'BEGIN { printf "| %s | %d | %.3f |\n", name, r, r / f }'; }
row ravlo "$ravlo_ir"
# Only a failure reads the locale: a start under a German locale costs what
# it costs under an unknown one of a name as long (the environment's size
# alone changes the count), and a failure's cost shows what the locale adds.
locales=$PWD/build/bench/locales
[[ -d $locales/de_DE.UTF-8 ]] ||
    { mkdir -p "$locales" && localedef -i de_DE -f UTF-8 --no-archive "$locales/de_DE.UTF-8"; }
for language in xx_XX.UTF-8 de_DE.UTF-8; do
    row "ravlo, LANG=$language" "$(LANG=$language LOCPATH=$locales instructions "$bin/ravlo" /bin/true)"
done
for language in xx_XX.UTF-8 de_DE.UTF-8; do
    row "ravlo, a missing program, LANG=$language" \
        "$(LANG=$language LOCPATH=$locales instructions "$bin/ravlo" /nonexistent)"
done
# The log: ravlo's against the floor that opens the same file and hands it
# over through the spawn's file actions.
floor_ir=$(instructions "$bin/spawn_floor" --output "$log" /bin/true)
row "floor --output" "$floor_ir"
row "ravlo --output" "$(instructions "$bin/ravlo" --output "$log" /bin/true)"
# A pid file not there yet, against the same start without one.
pid_file=$PWD/build/bench/start.pid
rm -f "$pid_file"
with_pid_file=$(instructions "$bin/ravlo" --pid-file "$pid_file" /bin/true)
awk -v r="$ravlo_ir" -v p="$with_pid_file" 'BEGIN {
    printf "| ravlo --pid-file (no file yet) | %d | %.3f of ravlo |\n", p, p / r }'
# --status against that start: the file of the ended program it left, and
# the file of a program that runs (one read of /proc more).
status_row() {
    awk -v name="$1" -v s="$2" -v p="$with_pid_file" 'BEGIN {
        printf "| %s | %d | %.3f of ravlo --pid-file |\n", name, s, s / p }'
}
status_row "ravlo --status (an ended program's file)" "$(instructions "$bin/ravlo" --status "$pid_file")"
running_file=$PWD/build/bench/running.pid
rm -f "$running_file"
"$bin/ravlo" --pid-file "$running_file" /bin/sleep 60 >/dev/null
status_row "ravlo --status (a running program's file)" "$(instructions "$bin/ravlo" --status "$running_file")"
"$bin/ravlo" --stop "$running_file" >/dev/null
# The stop's return after its program's end, median of 100.
echo
"$bin/time_stops" 100 "$bin/ravlo" "$PWD/build/bench"

sandbox=$bin/sandbox_posix
no_close_range=(--refuse close_range=ENOSYS)
# 1,048,576 where the machine lets the hard limit rise that far; its own hard
# limit otherwise (the cost per number is the same: scale it up).
limit=$(ulimit -Hn)
if [[ $limit == unlimited ]] || ((limit > 1048576)); then limit=1048576; fi
ulimit -Hn 1048576 2>/dev/null && limit=1048576
echo
"$bin/time_starts" $((runs / 4)) \
    "1,000 open, close_range" "$sandbox" --hold 1000 "$bin/ravlo" /bin/true -- \
    "1,000 open, /proc/self/fd" "$sandbox" --hold 1000 "${no_close_range[@]}" "$bin/ravlo" /bin/true -- \
    "limit $limit, no /proc, close_range" "$sandbox" --hide-proc --nofile "$limit" "$bin/ravlo" /bin/true -- \
    "limit $limit, no /proc, each number" "$sandbox" --hide-proc --nofile "$limit" "${no_close_range[@]}" "$bin/ravlo" /bin/true |
    awk '{ time = $NF; $NF = ""; sub(/ $/, ""); name[NR] = $0; t[NR] = time }
         END { print "| start | median per start (µs) | cost of the fallback (µs) |"
               print "| --- | ---: | ---: |"
               for (i = 1; i <= NR; ++i)
                   printf "| %s | %.0f | %s |\n", name[i], t[i], i % 2 == 0 ? sprintf("%.0f", t[i] - t[i - 1]) : "" }'
