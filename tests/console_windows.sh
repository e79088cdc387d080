#!/usr/bin/env bash
# Looks for windows on an X display of this test's own while trees of
# programs that ravlo.exe and ravlow.exe started run under Wine:
#
#   console_windows.sh BIN      (BIN holds ravlo.exe, ravlow.exe and probe_win32.exe)
#
# A viewable window larger than 1x1 is one that a user would see. Without
# --hidden-console, the console program that a windowless cmd.exe starts
# opens a console window, and the check must see it (so that it can fail).
# With --hidden-console, no window appears for cmd /c with a console program
# and redirections, for a batch file that runs two console programs and then
# pauses, for a batch file logged with --output, nor for a console program
# started directly; the logs hold the whole tree's output, the pause
# returns, and the PID printed is the program's.
set -euo pipefail
export LC_ALL=C
bin=$1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
drive_c=$WINEPREFIX/drive_c
folder_name=ravlo-console-windows-$$
folder=$drive_c/$folder_name
xvfb=
cleanup() {
    [[ -z $xvfb ]] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$scratch" "$folder"
}
trap cleanup EXIT

# The display: Xvfb picks a free number and writes it once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
for ((tries = 0; tries < 300; ++tries)); do
    [[ -s $scratch/display ]] && break
    sleep 0.1
done
[[ -s $scratch/display ]] || fail "Xvfb did not start"
DISPLAY=:$(cat "$scratch/display")
export DISPLAY

# visible_windows: each viewable window larger than 1x1 on the display, as
# "id WIDTHxHEIGHT"
visible_windows() {
    local id
    for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
        xwininfo -id "$id" 2>/dev/null | awk -v id="$id" '
            /^ *Width:/ { width = $2 } /^ *Height:/ { height = $2 }
            /^ *Map State:/ { state = $3 }
            END { if (state == "IsViewable" && (width > 1 || height > 1)) print id, width "x" height }' ||
            true # a window that closed after the listing is no longer there to see
    done
}

# tree_running: whether a process of this test's tree still runs. Wine shows
# each Windows process with its command line, and every tree here names this
# test's folder in it (the probe's path, the batch file's, cmd's /c line).
tree_running() {
    pgrep -f "$folder_name" >/dev/null
}

# watch_tree FILE: the windows seen while the tree runs, until FILE exists and
# no process of the tree is left, 60 s at most
watch_tree() {
    local ticks
    for ((ticks = 0; ticks < 600; ++ticks)); do
        visible_windows
        [[ -e $1 ]] && ! tree_running && return 0
        sleep 0.1
    done
    [[ -e $1 ]] || fail "nothing wrote $1"
    fail "the tree is still running: $(pgrep -af "$folder_name" | tr '\n' ' ')"
}

# await_window: the windows on the display once there is one, 60 s at most
await_window() {
    local ticks windows
    for ((ticks = 0; ticks < 600; ++ticks)); do
        windows=$(visible_windows)
        [[ -z $windows ]] || break
        sleep 0.1
    done
    printf '%s\n' "$windows"
}

# await_quiet: waits, 60 s at most, until no process of a tree is left and no
# window is up, so that a case sees only its own tree's windows
await_quiet() {
    local ticks windows
    for ((ticks = 0; ticks < 600; ++ticks)); do
        windows=$(visible_windows)
        [[ -z $windows ]] && ! tree_running && return 0
        sleep 0.1
    done
    fail "still there after 60 s: windows: $(tr '\n' ' ' <<<"$windows"); processes: $(pgrep -af "$folder_name" | tr '\n' ' ')"
}

mkdir -p "$folder"
cp "$bin/probe_win32.exe" "$folder/probe.exe"
win=C:\\$folder_name
export RAVLO_PROBE_SLEEP=2
RAVLO_PROBE_REPORT=$win\\report.txt
export RAVLO_PROBE_REPORT
# A batch file that runs two console programs, waits for a key, and says
# that the wait is over.
printf '%s\r\n' '@echo off' \
    "set RAVLO_PROBE_REPORT=$win\\first.txt" "$win\\probe.exe" \
    "set RAVLO_PROBE_REPORT=$win\\second.txt" "$win\\probe.exe" \
    pause "echo paused> $win\\after-pause.txt" >"$folder/two.cmd"
# A batch file that says a line itself and runs a console program, for a log.
printf '%s\r\n' '@echo off' 'echo the batch file says this' "$win\\probe.exe" >"$folder/logged.cmd"

# start TOOL ARGUMENT...: runs TOOL with the arguments, once the case before
# has left nothing behind, and prints its report. Into a file: a pipe would
# stay open as long as the programs that Wine starts live.
start() {
    local tool=$1
    shift
    await_quiet
    rm -f "$folder"/*.txt "$folder"/*.log
    wine "$bin/$tool" "$@" </dev/null >"$scratch/out" 2>&1
    tr -d '\r' <"$scratch/out"
}

# started_pid OUTPUT: the PID of a start report
started_pid() {
    [[ $1 =~ ^Process\ started:\ PID:([0-9]+)$ ]] || fail "not a start report: $1"
    echo "${BASH_REMATCH[1]}"
}

# no_windows CASE WINDOWS: fails when any window was seen
no_windows() {
    [[ -z $2 ]] || fail "$1: windows appeared: $(sort -u <<<"$2" | tr '\n' ' ')"
}

log_line="$win\\probe.exe >> $win\\probe.log 2>&1"
for tool in ravlo.exe ravlow.exe; do
    echo "== $tool: cmd /c with a console program, without --hidden-console"
    # The probe stays until the window has been seen: on a busy machine a
    # look at every window can take longer than a fixed stay.
    output=$(RAVLO_PROBE_AGAIN="$win\\release.txt" start "$tool" cmd /c "$log_line")
    started_pid "$output" >/dev/null
    windows=$(await_window)
    : >"$folder/release.txt"
    watch_tree "$folder/report.txt" >/dev/null
    [[ -n $windows ]] || fail "$tool: the window check saw no console window without the option"

    echo "== $tool --hidden-console: cmd /c with a console program and a log"
    output=$(start "$tool" --hidden-console cmd /c "$log_line")
    started_pid "$output" >/dev/null
    windows=$(watch_tree "$folder/report.txt")
    no_windows "$tool cmd /c" "$windows"
    [[ $(tr -d '\r' <"$folder/probe.log" | sort) == "probe_win32 on its standard error
probe_win32 on its standard output" ]] || fail "$tool: the log holds: $(cat "$folder/probe.log")"

    echo "== $tool --hidden-console: a batch file with two console programs and a pause"
    output=$(start "$tool" --hidden-console "$win\\two.cmd")
    started_pid "$output" >/dev/null
    windows=$(watch_tree "$folder/after-pause.txt")
    no_windows "$tool two.cmd" "$windows"
    [[ -s $folder/first.txt && -s $folder/second.txt ]] || fail "$tool: two.cmd ran not both programs"

    echo "== $tool --hidden-console --output: a batch file and its console program, in a log"
    output=$(start "$tool" --hidden-console --output "$win\\tree.log" "$win\\logged.cmd")
    started_pid "$output" >/dev/null
    windows=$(watch_tree "$folder/report.txt")
    no_windows "$tool logged.cmd" "$windows"
    [[ $(tr -d '\r' <"$folder/tree.log" | sort) == "probe_win32 on its standard error
probe_win32 on its standard output
the batch file says this" ]] || fail "$tool: the tree's log holds: $(cat "$folder/tree.log")"

    echo "== $tool --hidden-console: a console program"
    output=$(start "$tool" --hidden-console "$win\\probe.exe" x)
    pid=$(started_pid "$output")
    windows=$(watch_tree "$folder/report.txt")
    no_windows "$tool probe.exe" "$windows"
    grep -qx "pid $pid" "$folder/report.txt" || fail "$tool: $pid is not the program's PID"
done
await_quiet  # nothing of this test's is left for the next one in the prefix
echo "No window appeared with --hidden-console, and the console window without it."
