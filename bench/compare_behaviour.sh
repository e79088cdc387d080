#!/usr/bin/env bash
# Measures, on this machine, what a caller gets from each way of starting a
# program in the background, and prints the POSIX columns of
# docs/comparison.md as a Markdown table. Run by hand:
#   bench/compare_behaviour.sh [path to ravlo]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ravlo=${1:-build/release/bin/ravlo}
[[ -x $ravlo ]] || { cmake --preset release >/dev/null && cmake --build --preset release >/dev/null; }
ravlo=$(realpath "$ravlo")
for tool in daemonize strace script; do
    command -v "$tool" >/dev/null ||
        { echo "install first: apt-get install -y --no-install-recommends daemonize strace bsdutils" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'pkill -f "$work" 2>/dev/null; rm -rf "$work"' EXIT

tools=(ravlo "setsid -f" "nohup … &" daemonize)

# command_for TOOL PROGRAM ARGS...: sets "command" to what a user types to
# start the program with that tool.
command_for() {
    local tool=$1
    shift
    case $tool in
        ravlo) command=("$ravlo" "$@") ;;
        "setsid -f") command=(setsid -f "$@") ;;
        "nohup … &") command=(sh -c 'nohup "$@" >/dev/null 2>&1 & echo $!' sh "$@") ;;
        daemonize) command=(daemonize "$@") ;;
    esac
}

start() {
    local command
    command_for "$@"
    "${command[@]}"
}

# A program that lives a few seconds; given a report path, it first writes
# its PID, session and terminal there.
sleeper() {
    local program=$work/sleeper-$1
    # shellcheck disable=SC2016 # the sleeper's own script
    printf '#!/bin/sh\n[ -n "$1" ] && echo $$ $(ps -o sid=,tty= -p $$) >"$1"\nexec sleep 8\n' \
        >"$program"
    chmod +x "$program"
    echo "$program"
}

pid_reported() {
    local report=$work/pid-$2 output
    output=$(start "$1" "$(sleeper "$2")" "$report" 2>&1)
    for _ in $(seq 50); do [[ -s $report ]] && break; sleep 0.1; done
    local pid
    read -r pid _ <"$report"
    if grep -qw "$pid" <<<"$output"; then echo yes; else echo no; fi
}

# Whether the tool's own process, before it exits, tells the caller the
# reason (and not a child of it, some time later): strace shows who wrote it.
exec_failure() {
    local log=$work/failure-$2-${3##*/} command status
    command_for "$1" "$3"
    strace -f -qq -s 512 -e trace=execve,write -e signal=none -o "$log" "${command[@]}" >/dev/null 2>&1
    status=$?
    local tool_pid writer said
    tool_pid=$(awk 'NR == 1 { print $1 }' "$log")
    writer=$(grep -E 'write\([12], .*(No such file|not executable)' "$log" | awk 'NR == 1 { print $1 }')
    # Everything that process wrote, pieced together.
    said=$(grep -E "^$writer +write\\([12], " "$log" |
        sed -E 's/^[0-9]+ +write\([12], "(.*)", [0-9]+\) .*/\1/' | tr -d '\n' |
        sed -E 's/\\n/ /g; s/ *$//')
    if [[ -z $writer ]]; then
        echo "no, exit status $status"
    elif [[ $writer == "$tool_pid" ]]; then
        echo "yes, exit status $status: \"$said\""
    else
        echo "no, exit status $status; its child writes \"$said\" later"
    fi
}

missing_program() { exec_failure "$1" "$2" /nonexistent/program; }

# Executable, so a check of the file alone passes; exec itself fails.
bad_interpreter() {
    local script=$work/bad-interpreter
    printf '#!/nonexistent/interpreter\n' >"$script"
    chmod +x "$script"
    exec_failure "$1" "$2" "$script"
}

pipe_free() {
    local before after
    before=$(date +%s%N)
    : "$(start "$1" "$(sleeper "$2")" 2>&1)"
    after=$(date +%s%N)
    if (((after - before) / 1000000 < 4000)); then
        echo "yes"
    else
        echo "no, held $(((after - before) / 1000000000)) s"
    fi
}

descriptor_leaked() {
    local report=$work/fd-$2 program=$work/fd-probe-$2
    printf '#!/bin/sh\nif [ -e /proc/$$/fd/9 ]; then echo leaked; else echo clean; fi >%s\n' \
        "$report" >"$program"
    chmod +x "$program"
    (exec 9</etc/hostname; start "$1" "$program" >/dev/null 2>&1)
    for _ in $(seq 50); do [[ -s $report ]] && break; sleep 0.1; done
    case $(cat "$report" 2>/dev/null) in
        leaked) echo "yes, fd 9 reached the program" ;;
        clean) echo "no" ;;
        *) echo "unknown" ;;
    esac
}

# gone PID: whether the process has ended (a zombie has)
gone() { [[ $(ps -o stat= -p "$1") != [^Z]* ]]; }

# Started in a terminal that closes once the program is running, as when a
# user starts a program and then closes the window. A witness that stays in
# the terminal's session shows when the hang-up has arrived.
survives_terminal() {
    local report=$work/tty-$2 witness=$work/witness-$2 quoted wait_for_report
    printf -v quoted '%q ' "$1" "$(sleeper "$2")" "$report"
    # shellcheck disable=SC2016 # expanded by the shell in the terminal
    printf -v wait_for_report 'for _ in $(seq 100); do [ -s %q ] && break; sleep 0.1; done' "$report"
    TOOL_FUNCTIONS=$(declare -f command_for start) RAVLO=$ravlo WITNESS=$witness script -qec \
        "bash -c 'ravlo=\$RAVLO; eval \"\$TOOL_FUNCTIONS\"; sleep 300 & echo \$! >\$WITNESS; start $quoted; $wait_for_report'" \
        /dev/null </dev/null >/dev/null 2>&1
    for _ in $(seq 100); do gone "$(cat "$witness")" && break; sleep 0.1; done
    local pid sid tty
    read -r pid sid tty <"$report" 2>/dev/null
    local alive=no
    [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && alive=yes
    echo "$alive; own session: $([[ $pid == "$sid" ]] && echo yes || echo no), terminal: ${tty:-?}"
}

# print_header: the table's first two lines, a column for each of "tools"
print_header() {
    local header
    header=$(IFS='|'; echo "${tools[*]}")
    printf '| | %s |\n' "${header//|/ | }"
    printf '| --- |%s\n' "$(for _ in "${tools[@]}"; do printf ' --- |'; done)"
}
# row TITLE CHECK: a row of the table, CHECK TOOL INDEX giving each cell
row() {
    local title=$1 check=$2 cells=() index=0
    for tool in "${tools[@]}"; do
        cells+=("$($check "$tool" "$index")")
        index=$((index + 1))
    done
    printf '| %s |' "$title"
    printf ' %s |' "${cells[@]}"
    printf '\n'
}
print_header
row "PID of the program printed" pid_reported
row "missing program: reported before the tool exits, with the reason" missing_program
row "missing interpreter: reported before the tool exits, with the reason" bad_interpreter
row "caller's pipe left free (\`\$(tool sleep 8)\` returns at once)" pipe_free
row "caller's descriptor leaked to the program" descriptor_leaked
row "program survives its terminal closing" survives_terminal

# The pid file: ravlo --pid-file against the peers that keep one, each
# called as its manual says for "keep the PID in FILE, start it once".
pid_tools=(ravlo daemonize start-stop-daemon "nohup … &")
# The program: a copy of sleep, so that a tool that looks for it by its
# executable (start-stop-daemon --exec) can.
program=$work/server
cp "$(command -v sleep)" "$program"

# pid_command_for TOOL FILE: sets "command" to a start of the program for 30 s
# with its PID kept in FILE.
pid_command_for() {
    # shellcheck disable=SC2016 # expanded by nohup's shell
    case $1 in
        ravlo) command=("$ravlo" --pid-file "$2" "$program" 30) ;;
        daemonize) command=(daemonize -p "$2" -l "$2" "$program" 30) ;;
        start-stop-daemon) command=(start-stop-daemon --start --quiet --background --make-pidfile
                                    --pidfile "$2" --exec "$program" -- 30) ;;
        "nohup … &") command=(sh -c 'nohup "$0" 30 >/dev/null 2>&1 & echo $! >"$1"' "$program" "$2") ;;
    esac
}
pid_start() {
    local command
    pid_command_for "$@"
    "${command[@]}" >/dev/null 2>&1
}
# running: how many copies of the program run, once the starts have settled
running() {
    local count previous=-1
    for _ in $(seq 20); do
        count=$(pgrep -fc "^$program 30$")
        [[ $count == "$previous" ]] && break
        previous=$count
        sleep 0.2
    done
    echo "$count"
}
stop_all() {
    pkill -f "^$program 30$"
    for _ in $(seq 50); do [[ $(pgrep -fc "^$program 30$") == 0 ]] && return; sleep 0.1; done
}

# Whether the file is written elsewhere and renamed into place, or written
# where it stands (a reader can then find it empty or half written); strace
# shows which.
pid_whole() {
    local file=$work/whole-$2.pid log=$work/whole-$2.strace command
    pid_command_for "$1" "$file"
    strace -f -qq -e trace=rename,renameat,renameat2,openat,open -e signal=none -o "$log" \
        "${command[@]}" >/dev/null 2>&1
    for _ in $(seq 50); do [[ -s $file ]] && break; sleep 0.1; done
    stop_all
    if grep -qE "rename(at2?)?\(.*\"$file\"" "$log"; then
        echo "yes: written beside it, then renamed"
    elif [[ -s $file ]]; then
        echo "no: written in place"
    else
        echo "no file"
    fi
}

# A second start while the program runs.
pid_second() {
    local file=$work/second-$2.pid
    pid_start "$1" "$file"
    running >/dev/null
    pid_start "$1" "$file"
    local count
    count=$(running)
    stop_all
    if [[ $count == 1 ]]; then echo "yes: one program"; else echo "no: $count programs"; fi
}

# The file names an ended program, or a PID another program has now (this
# script's own shell stands for it).
pid_stale() {
    local file=$work/stale-$2.pid ended count
    sh -c 'exit 0' & ended=$!
    wait "$ended"
    local cases=() pid
    for pid in "$ended" "$$"; do
        echo "$pid" >"$file"
        pid_start "$1" "$file"
        count=$(running)
        stop_all
        if [[ $count == 1 ]]; then cases+=(yes); else cases+=(no); fi
    done
    echo "ended: ${cases[0]}, another program's: ${cases[1]}"
}

# Eight starts at the same moment.
pid_race() {
    local file=$work/race-$2.pid
    for _ in 1 2 3 4 5 6 7 8; do pid_start "$1" "$file" & done
    wait
    local count
    count=$(running)
    stop_all
    if [[ $count == 1 ]]; then echo "yes"; else echo "no: $count programs"; fi
}

echo
tools=("${pid_tools[@]}")
print_header
row "PID kept in a file, whole at every moment" pid_whole
row "a second start refused while it runs" pid_second
row "an ended program's or reused PID's file replaced (the program starts)" pid_stale
row "racing starts give one program (eight at once)" pid_race

# Stopping the program a pid file keeps: ravlo --stop against
# start-stop-daemon's stop and kill with the PID the file holds. Each
# program is started with ravlo --pid-file (start-stop-daemon's with its own
# start), and each stop runs as its manual says.
# shellcheck disable=SC2016 # a column's title, as typed
stop_tools=(ravlo start-stop-daemon 'kill "$(cat F)"')

# stop_program NAME SCRIPT: a program of that name, running the script's
# lines as sh, then serving (sleep) until it is stopped.
stop_program() {
    printf '#!/bin/sh\n%s\nexec "%s" 30\n' "$2" "$program" >"$work/$1"
    chmod +x "$work/$1"
    echo "$work/$1"
}
# stop_start TOOL FILE PROGRAM: starts the program with its PID kept in FILE
stop_start() {
    case $1 in
        start-stop-daemon) start-stop-daemon --start --quiet --background --make-pidfile \
            --pidfile "$2" --startas "$3" ;;
        *) "$ravlo" --pid-file "$2" "$3" >/dev/null ;;
    esac
    for _ in $(seq 50); do [[ -s $2 ]] && break; sleep 0.1; done
    sleep 0.3  # the script has reached its server
}
# stop_with TOOL FILE: stops what FILE keeps, with a grace of 1 s
stop_with() {
    case $1 in
        ravlo) "$ravlo" --grace 1 --stop "$2" >/dev/null ;;
        start-stop-daemon) start-stop-daemon --stop --quiet --pidfile "$2" --retry TERM/1/KILL/5 \
            --remove-pidfile ;;
        *) kill "$(cat "$2")" 2>/dev/null ;;
    esac
}
alive() { kill -0 "$1" 2>/dev/null && [[ $(ps -o stat= -p "$1") != Z* ]]; }

# The file names another process now: the recorded program crashed, and
# another copy of the same program (started by someone else) has the PID
# the file holds; the file keeps what the start wrote beside the PID.
stop_only_recorded() {
    local file=$work/only-$2.pid bystander
    stop_start "$1" "$file" "$(stop_program only "")"
    kill -KILL "$(cat "$file")"
    "$program" 30 & bystander=$!
    printf '%s\n' "$bystander" >"$file.new" && cat "$file.new" >"$file"
    stop_with "$1" "$file"
    sleep 0.3
    if alive "$bystander"; then echo "yes: the other process runs on"; else echo "no: it ended the other process"; fi
    kill "$bystander" 2>/dev/null
}

# A program that started a child of its own, in its group.
stop_children() {
    local file=$work/children-$2.pid
    stop_start "$1" "$file" "$(stop_program children "\"$program\" 31 & echo \$! >\"$work/child-$2\"")"
    stop_with "$1" "$file"
    sleep 0.3
    if alive "$(cat "$work/child-$2")"; then echo "no: the child runs on"; else echo yes; fi
    pkill -f "^$program 31$"
}

# A program that ignores SIGTERM.
stop_forced() {
    local file=$work/forced-$2.pid pid
    stop_start "$1" "$file" "$(stop_program forced "trap '' TERM")"
    pid=$(cat "$file")
    stop_with "$1" "$file"
    sleep 0.3
    if alive "$pid"; then echo "no: it runs on"; else echo yes; fi
    kill -KILL "$pid" 2>/dev/null
}

# Whether it runs, asked of the tool.
stop_status() {
    # shellcheck disable=SC2016 # the cells' own backquotes
    case $1 in
        ravlo) echo 'yes: `ravlo --status F`' ;;
        start-stop-daemon) echo 'yes: `--status`, as its exit status' ;;
        *) echo 'no: `kill -0` tells only that some process has the PID' ;;
    esac
}

# A program that takes a second to shut down, restarted by a stop and a
# start with the same file at once.
stop_restart() {
    local file=$work/restart-$2.pid slow=$work/restart pid count
    # the shell stays, to run the trap: the server is its child
    printf '#!/bin/sh\ntrap "sleep 1; exit 0" TERM\n"%s" 32 &\nwait\n' "$program" >"$slow"
    chmod +x "$slow"
    stop_start "$1" "$file" "$slow"
    pid=$(cat "$file")
    stop_with "$1" "$file"
    stop_start "$1" "$file" "$slow"
    sleep 1.5
    count=$(pgrep -fc "$slow\$")
    if [[ $count == 1 && $(cat "$file") != "$pid" ]] && ! alive "$pid"; then
        echo yes
    else
        [[ $count == 0 ]] && echo "no: the start found it still running, and then nothing ran" ||
            echo "no: $count running"
    fi
    pkill -f "$slow\$"
    pkill -f "^$program 32$"
}

echo
tools=("${stop_tools[@]}")
print_header
row "a stop ends only the recorded program (its PID now another copy's)" stop_only_recorded
row "the program's children too" stop_children
row "asked first, forced after a grace period" stop_forced
row "status" stop_status
row "a restart right after a stop starts the program (one that takes 1 s to end)" stop_restart
