#!/usr/bin/env bash
# Runs the recipes exactly as README.md's first screen and docs/recipes.md
# print them, on the system each names, and checks that each does what the
# text says:
#
#   readme_recipes.sh posix RAVLO
#   readme_recipes.sh cmd BIN      (under Wine: BIN holds ravlo.exe, ravlow.exe,
#                                   probe_win32.exe and job_win32.exe)
#
# A recipe is the fenced block after a "<!-- recipe NAME -->" line. The
# programs the recipes name (myserver, C:\srv\server\server.exe, ...) are
# made here as small programs that record what they received.
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
readme=$root/README.md
# Where the recipes stand: README's first screen points to them.
documents=("$readme" "$root/docs/recipes.md" "$root/docs/windows.md")
system=$1

# shellcheck source=tests/test_helpers.sh
. "$(dirname "$0")/test_helpers.sh"

# recipe NAME: the commands of the recipe NAME
recipe() {
    local commands
    commands=$(awk -v marker="<!-- recipe $1 -->" '
        $0 == marker { found = 1; next }
        found && /^```/ { if (inside) exit; inside = 1; next }
        inside { print }' "${documents[@]}")
    [[ -n $commands ]] || fail "no recipe $1"
    printf '%s\n' "$commands"
}

not() { ! "$@"; }
# gone PID: whether the process has ended (a zombie has)
gone() { [[ $(ps -o stat= -p "$1") != [^Z]* ]]; }
# has_lines FILE COUNT: whether FILE holds COUNT lines
has_lines() { [[ -f $1 && $(wc -l <"$1") == "$2" ]]; }

# log_holds FILE SERVER: whether FILE holds, once it has two lines, the
# server's line on each of its streams (line ends of either system)
log_holds() {
    eventually has_lines "$1" 2 && [[ $(tr -d '\r' <"$1" | sort) == "$2 on its standard error
$2 on its standard output" ]]
}

# await_file FILE: waits until something has written FILE
await_file() {
    eventually test -s "$1" || fail "nothing wrote $1"
}

two_starts=$'^Process started: PID:[0-9]+\nProcess started: PID:[0-9]+$'

# started_pid OUTPUT: the PID of a start report
started_pid() {
    [[ $1 =~ ^Process\ started:\ PID:([0-9]+)$ ]] || fail "not a start report: $1"
    echo "${BASH_REMATCH[1]}"
}

# A report file's lines without the time in UTC that each begins with; a
# line without it fails.
unstamped() {
    local line
    while IFS= read -r line; do
        [[ $line =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\ (.*)$ ]] ||
            fail "no time before a report file's line: $line"
        echo "${BASH_REMATCH[1]}"
    done <"$1"
}

# The first screen's lines: each is a line of a recipe, or of the install
# commands, so that what a new user copies first is what the tests run
# (a "text" block shows what a line prints).
check_first_screen() {
    local line recipes install
    recipes=$(awk '/^<!-- recipe / { recipe = 1; next }
        recipe && /^```/ { if (inside) recipe = 0; inside = !inside; next }
        recipe && inside { print }' "${documents[@]}")
    install=$(awk '/^## / { section = $0 } section == "## Install" && /^```/ { inside = !inside; next }
        section == "## Install" && inside { print }' "$readme")
    while IFS= read -r line; do
        grep -qxF -- "$line" <<<"$recipes" || grep -qxF -- "$line" <<<"$install" ||
            fail "the first screen's line is no recipe's: $line"
    done < <(awk '$0 == "<!-- first screen -->" { screen = 1; next }
        $0 == "<!-- end of first screen -->" { exit }
        screen && /^```/ { if (!inside) shown = $0 == "```text"; inside = !inside; next }
        screen && inside && !shown { print }' "$readme")
}

# first_screen LANGUAGE: the first screen's blocks of that language (sh, bat)
first_screen() {
    awk -v fence="\`\`\`$1" '$0 == "<!-- first screen -->" { screen = 1; next }
        $0 == "<!-- end of first screen -->" { exit }
        screen && $0 == fence { inside = 1; next }
        inside && /^```/ { inside = 0; next }
        inside { print }' "$readme"
}

scratch=$(mktemp -d)
# A failed run leaves no server behind, whose port the next run would find
# taken.
cleanup() { end_servers_and_scratch "$scratch"; }
trap cleanup EXIT

run_posix() {
    local ravlo=$1
    export HOME=$scratch/home PATH=$scratch/bin:$PATH RECORD=$scratch/record
    mkdir -p "$HOME/site" "$HOME/my tools" "$scratch/bin" "$scratch/work"
    ln -s "$ravlo" "$scratch/bin/ravlo"
    # myserver: records its PID, folder and arguments, says a line on each
    # stream, and serves until it is stopped. Each server's PID is added to
    # $RECORD.all before $RECORD appears, which the tests wait for.
    cat >"$scratch/bin/myserver" <<'EOF'
#!/bin/sh
echo "$$" >>"$RECORD.all"
echo "$$ $(pwd) $*" >"$RECORD.new" && mv "$RECORD.new" "$RECORD"
echo "myserver on its standard output"
echo "myserver on its standard error" >&2
[ -z "${MYSERVER_LISTENS-}" ] || exec "$WAIT_PROBE" listen 8080 pause 300000
exec sleep 300
EOF
    chmod +x "$scratch/bin/myserver"
    # With $MYSERVER_LISTENS, it accepts connections on port 8080 too.
    WAIT_PROBE=$(dirname "$ravlo")/wait_probe
    export WAIT_PROBE
    local script
    for script in "$scratch/work/backup.sh" "$HOME/my tools/backup"; do
        # shellcheck disable=SC2016 # expanded by the script
        printf '#!/bin/sh\necho "$0 $*" >>"$RECORD.backup"\n' >"$script"
        chmod +x "$script"
    done
    cd "$scratch/work"
    local output pid

    local name
    for name in posix-log posix-shell; do
        echo "== $name"
        output=$(eval "$(recipe "$name")")
        pid=$(started_pid "$output")
        await_file "$RECORD"
        [[ $(cut -d' ' -f1 "$RECORD") == "$pid" ]] || fail "$name: the PID is not the server's"
        log_holds "$HOME/myserver.log" myserver || fail "$name: the log holds $(cat "$HOME/myserver.log")"
        kill "$pid"
        rm "$RECORD" "$HOME/myserver.log"
    done

    echo "== posix-folder"
    output=$(eval "$(recipe posix-folder)")
    pid=$(started_pid "$output")
    await_file "$RECORD"
    [[ $(cat "$RECORD") == "$pid $HOME/site --port 8080" ]] || fail "posix-folder: $(cat "$RECORD")"
    log_holds "$HOME/site/site.log" myserver || fail "posix-folder: the log holds $(cat "$HOME/site/site.log")"
    kill "$pid"
    rm "$RECORD" "$HOME/site/site.log"

    echo "== posix-logon, posix-stop-file: log in, again, stop, log in"
    # The entry waits for the server's port.
    export MYSERVER_LISTENS=yes
    output=$(eval "$(recipe posix-logon)")
    [[ $output == "Logon entry site: $HOME/.profile" ]] || fail "posix-logon: $output"
    # A login: the shell reads ~/.profile as a login shell does (without the
    # system's /etc/profile, which would set a PATH without the test's ravlo).
    login() {
        local shown
        shown=$(sh -c '. "$HOME/.profile"' </dev/null 2>&1)
        [[ -z $shown ]] || fail "posix-logon: the login showed $shown"
    }
    local starts=$HOME/.local/state/ravlo/site.txt
    login
    pid=$(started_pid "$(unstamped "$starts")")
    [[ $(cat "$HOME/site/site.pid") == "$pid" ]] || fail "posix-logon: site.pid holds $(cat "$HOME/site/site.pid")"
    await_file "$RECORD"
    [[ $(cat "$RECORD") == "$pid $HOME/site --port 8080" ]] || fail "posix-logon: $(cat "$RECORD")"
    log_holds "$HOME/site/site.log" myserver || fail "posix-logon: the log holds $(cat "$HOME/site/site.log")"
    login
    # A healthy second login adds nothing to the report file.
    [[ $(unstamped "$starts") == "Process started: PID:$pid" ]] ||
        fail "posix-logon: a second login gave $(cat "$starts")"
    [[ $(cat "$HOME/site/site.pid") == "$pid" ]] || fail "posix-logon: a second login changed site.pid"
    local output
    output=$(eval "$(recipe posix-status)")
    [[ $output == "$HOME/site/site.pid: running as PID:$pid" ]] || fail "posix-status: $output"
    output=$(eval "$(recipe posix-status-script)")
    [[ $output == "site runs" ]] || fail "posix-status-script, running: $output"
    rm "$RECORD"
    output=$(eval "$(recipe posix-restart)")
    [[ $output == "Process stopped: PID:$pid"$'\n'"Process started: PID:"* ]] || fail "posix-restart: $output"
    gone "$pid" || fail "posix-restart: process $pid is still running"
    pid=$(started_pid "${output#*$'\n'}")
    await_file "$RECORD"
    [[ $(cat "$HOME/site/site.pid") == "$pid" ]] || fail "posix-restart: site.pid holds $(cat "$HOME/site/site.pid")"
    output=$(eval "$(recipe posix-stop-file)")
    [[ $output == "Process stopped: PID:$pid" ]] || fail "posix-stop-file: $output"
    eventually gone "$pid" || fail "posix-stop-file: process $pid is still running"
    output=$(eval "$(recipe posix-status-script)")
    [[ $output == "site is down" ]] || fail "posix-status-script, stopped: $output"
    rm "$RECORD"
    login
    local next
    next=$(started_pid "$(unstamped "$starts" | tail -n 1)")
    [[ $next != "$pid" && $(cat "$HOME/site/site.pid") == "$next" ]] ||
        fail "posix-logon: after the stop, site.pid holds $(cat "$HOME/site/site.pid"), started $next"
    await_file "$RECORD"
    kill "$next"
    output=$(eval "$(recipe posix-no-logon)")
    [[ $output == "Logon entry site removed: $HOME/.profile" && ! -e $HOME/.profile ]] ||
        fail "posix-no-logon: $output"
    rm "$RECORD" "$HOME/site/site.log" "$starts" "$HOME/site/site.pid"
    starts=$HOME/site-starts.txt

    echo "== posix-once, posix-keepalive: the line cron runs, while the server runs and after a crash"
    output=$(eval "$(recipe posix-once)")
    pid=$(started_pid "$output")
    [[ $(cat "$HOME/site/site.pid") == "$pid" ]] || fail "posix-once: site.pid holds $(cat "$HOME/site/site.pid")"
    output=$(eval "$(recipe posix-once)")
    [[ $output == "site.pid: already running as PID:$pid" ]] || fail "posix-once again: $output"
    local cron_line
    cron_line=$(recipe posix-keepalive | sed -E 's/^([^ ]+ ){5}//')
    output=$(sh -c "$cron_line")
    [[ -z $output && ! -s $starts ]] || fail "posix-keepalive, running: $output $(cat "$starts" 2>/dev/null)"
    kill -9 "$pid"
    eventually gone "$pid" || fail "posix-keepalive: $pid did not end"
    output=$(sh -c "$cron_line")
    [[ -z $output ]] || fail "posix-keepalive, after a crash: $output"
    next=$(started_pid "$(unstamped "$starts")")
    [[ $next != "$pid" && $(cat "$HOME/site/site.pid") == "$next" ]] ||
        fail "posix-keepalive: site.pid holds $(cat "$HOME/site/site.pid"), started $next"
    kill "$next"
    unset MYSERVER_LISTENS
    rm "$RECORD" "$HOME/site/site.log" "$starts" "$HOME/site/site.pid"

    echo "== the first screen's sh lines, pasted at a prompt, with a misspelt program"
    # Each shell reads the lines as typed at its prompt (fish as it reads a
    # script: it keeps no prompt without a terminal); the shell must still
    # be there after them, and the failed start must have said so.
    local block shell
    # paste SHELL HOME: the shell that reads the lines, as it is pasted in
    paste() {
        if [[ $1 == fish ]]; then
            env HOME="$2" PATH="$PATH" RECORD="$RECORD" MYSERVER_LISTENS=yes fish 2>&1
        else
            env HOME="$2" PATH="$PATH" RECORD="$RECORD" MYSERVER_LISTENS=yes PS1= "$1" -i 2>&1
        fi
    }
    block=$(first_screen sh | sed 's/myserver/myserverr/g')
    [[ -n $block ]] || fail "README's first screen has no sh block"
    for shell in bash dash zsh fish; do
        output=$(printf '%s\necho "the shell is still here"\n' "$block" | paste "$shell" "$HOME")
        [[ $output == *"Error when trying to create process myserverr"* ]] ||
            fail "first screen in $shell: no report of the failed start: $output"
        [[ $output == *"the shell is still here"* ]] ||
            fail "first screen in $shell: a line closed the shell: $output"
    done
    rm -rf "$HOME/.profile" "$HOME/.local"

    echo "== the first screen's sh lines, pasted in order: one server, an entry, then neither"
    # The lines up to the logon line in one session, the stop and the
    # removal in another, so that what runs between them can be seen.
    block=$(first_screen sh)
    local home
    for shell in bash dash zsh fish; do
        home=$scratch/paste-$shell
        mkdir -p "$home"
        rm -f "$RECORD" "$RECORD.all"
        output=$(head -n -2 <<<"$block" | paste "$shell" "$home")
        # (zsh puts its own marks before each line it shows.)
        pid=$(grep -o 'Process started: PID:[0-9]*' <<<"$output" | sed 's/.*PID://')
        [[ -n $pid ]] || fail "first screen in $shell: no start: $output"
        [[ $output == *"$home/site/site.pid: running as PID:$pid"* ]] ||
            fail "first screen in $shell: the status line gave $output"
        [[ $output == *"Logon entry site: $home/.profile"* ]] ||
            fail "first screen in $shell: the logon line gave $output"
        await_file "$RECORD"
        if [[ $(cat "$RECORD.all") != "$pid" || $(cat "$home/site/site.pid") != "$pid" ]] || gone "$pid"; then
            fail "first screen in $shell: servers $(tr '\n' ' ' <"$RECORD.all"), site.pid $(cat "$home/site/site.pid")"
        fi
        output=$(tail -n 2 <<<"$block" | paste "$shell" "$home")
        [[ $output == *"Process stopped: PID:$pid"* ]] || fail "first screen in $shell: the stop line gave $output"
        [[ $output == *"Logon entry site removed: $home/.profile"* && ! -e $home/.profile ]] ||
            fail "first screen in $shell: the removal gave $output"
        gone "$pid" || fail "first screen in $shell: $pid runs on"
    done

    echo "== posix-autostart"
    # The logon entry in each login shell: logon_test.sh. A desktop
    # session's autostart entry runs its command in the user's home.
    home=$scratch/login-autostart
    mkdir -p "$home/site"
    rm -f "$RECORD"
    env HOME="$home" sh -c "$(recipe posix-autostart)" || fail "posix-autostart failed"
    local exec_line
    exec_line=$(sed -n 's/^Exec=//p' "$home/.config/autostart/site.desktop")
    (cd "$home" && env HOME="$home" PATH="$PATH" RECORD="$RECORD" sh -c "$exec_line")
    await_file "$home/site/site.pid"
    pid=$(cat "$home/site/site.pid")
    [[ $(unstamped "$home/site-starts.txt") == "Process started: PID:$pid" ]] ||
        fail "posix-autostart: the report file holds $(cat "$home/site-starts.txt")"
    await_file "$RECORD"
    [[ $(cut -d' ' -f1 "$RECORD") == "$pid" ]] || fail "posix-autostart: the server is not $pid"
    "$ravlo" --stop "$home/site/site.pid" >/dev/null
    gone "$pid" || fail "posix-autostart: $pid runs on after the stop"
    rm -f "$RECORD" "$RECORD.all"
    rm -f "$HOME/.profile"

    echo "== posix-start"
    output=$(eval "$(recipe posix-start)")
    pid=$(started_pid "$output")
    await_file "$RECORD"
    [[ $(cat "$RECORD") == "$pid $scratch/work --port 8080" ]] || fail "posix-start: $(cat "$RECORD")"
    kill "$pid"
    rm "$RECORD"

    echo "== posix-pid with a program that is not there: the report, and the script stops"
    local status=0
    output=$( (eval "$(recipe posix-pid | sed 's/myserver/myserverr/')"; echo "went on") 2>&1) || status=$?
    [[ $status == 1 && $output == "Error when trying to create process myserverr
No such file or directory" ]] || fail "posix-pid went on after a failed start (status $status): $output"

    echo "== posix-pid, posix-stop"
    pid=
    eval "$(recipe posix-pid)"
    [[ -n $pid ]] || fail "posix-pid set no PID"
    await_file "$RECORD"
    [[ $(cut -d' ' -f1 "$RECORD") == "$pid" ]] || fail "posix-pid: \$pid is not the server's"
    eval "$(recipe posix-stop)"
    eventually not kill -0 "$pid" 2>/dev/null || fail "posix-stop: process $pid is still running"
    rm "$RECORD"

    echo "== posix-ssh"
    # Stands in for ssh: the remote command in a session of its own, whose
    # processes are all killed when the command returns, as the end of a
    # login session kills them.
    # A witness stays in the session: once it is gone, the kill has landed.
    ssh() {
        shift
        # shellcheck disable=SC2016 # expanded by the session's shell
        setsid sh -c 'echo $$ >"$0"; sleep 300 & echo $! >"$0.witness"; exec sh -c "$1"' \
            "$scratch/session" "$1"
        pkill -HUP -s "$(cat "$scratch/session")" || true
        pkill -KILL -s "$(cat "$scratch/session")" || true
        eventually gone "$(cat "$scratch/session.witness")" || fail "posix-ssh: the session outlived its kill"
    }
    output=$(eval "$(recipe posix-ssh)")
    pid=$(started_pid "$output")
    await_file "$RECORD"
    not gone "$pid" || fail "posix-ssh: the server ended with the session"
    kill "$pid"
    rm "$RECORD"

    echo "== posix-scripts"
    output=$(eval "$(recipe posix-scripts)")
    [[ $output =~ $two_starts ]] ||
        fail "posix-scripts: $output"
    eventually has_lines "$RECORD.backup" 2 || fail "posix-scripts: $(cat "$RECORD.backup" 2>/dev/null)"
    [[ $(sort "$RECORD.backup") == "./backup.sh --full
$HOME/my tools/backup --full" ]] || fail "posix-scripts: $(cat "$RECORD.backup" 2>/dev/null)"
}

# The Windows recipes, under Wine. Everything they name is made inside the
# Wine prefix, and removed again.
run_cmd() {
    local bin=$1
    local drive_c=$WINEPREFIX/drive_c
    # Not local: the cleanup runs when the script exits. What an earlier run
    # left is removed first.
    made=("$drive_c/srv" "$drive_c/Program Files/Server")
    rm -rf "${made[@]}"
    cleanup() {
        rm -rf "$scratch" "${made[@]}"
        wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v server /f \
            </dev/null >/dev/null 2>&1 || true
    }
    mkdir -p "$drive_c/srv/server" "$drive_c/srv/jobs" "$drive_c/Program Files/Server"
    cp "$bin/probe_win32.exe" "$drive_c/srv/server/server.exe"
    cp "$bin/probe_win32.exe" "$drive_c/Program Files/Server/server.exe"
    printf '@echo %%*> C:\\srv\\jobs\\backup.txt\r\n' >"$drive_c/srv/jobs/backup.cmd"
    # nightly.cmd: a console program with its output in a log, then a pause
    # that would wait for ever on a console of its own.
    printf '%s\r\n' '@echo off' \
        'C:\srv\server\server.exe nightly >> C:\srv\jobs\nightly.log 2>&1' \
        pause 'echo done> C:\srv\jobs\nightly.done' >"$drive_c/srv/jobs/nightly.cmd"
    # ravlo.exe and ravlow.exe on PATH, as the installer puts them.
    WINEPATH=$(winepath -w "$bin" 2>/dev/null | tr -d '\r')
    export WINEPATH
    local report=$scratch/report
    RAVLO_PROBE_REPORT=$(winepath -w "$report" 2>/dev/null | tr -d '\r')
    export RAVLO_PROBE_REPORT

    # batch NAME [LINE...]: runs the recipe NAME as a batch file, the LINEs
    # after it, and prints its output; with $edit, a sed script, the recipe
    # edited by it
    batch() {
        local name=$1 file=$scratch/$1.cmd
        shift
        { echo "@echo off"; recipe "$name" | sed "${edit:-}"; printf '%s\n' "$@"; } |
            sed 's/$/\r/' >"$file"
        # Into a file: a pipe would stay open as long as the programs that
        # Wine starts from the batch file live, which hold Wine's own streams.
        wine cmd /c "$(winepath -w "$file" 2>/dev/null | tr -d '\r')" </dev/null >"$file.out" 2>&1
        tr -d '\r' <"$file.out"
    }
    # field KEY: the value the probe reported for KEY
    field() { sed -n "s/^$1 //p" "$report"; }
    # reported KEY: the text the probe reported in hex for KEY
    reported() {
        printf '%b' "$(field "$1" | sed 's/../\\x&/g')"
    }
    # prefix_runs PATTERN: whether a process of this test's own Wine prefix
    # runs with that whole command line, as Linux sees Wine's processes (with
    # their Windows command lines). Another prefix's server on the machine,
    # such as one that README's own lines started, does not count.
    prefix_runs() {
        local candidate
        for candidate in $(pgrep -fx "$1"); do
            tr '\0' '\n' <"/proc/$candidate/environ" 2>/dev/null |
                grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
        done
        return 1
    }
    # server_runs: whether the server that cmd-pid starts runs; and the one
    # started by its bare name in its folder
    server_runs() { prefix_runs 'C:\\srv\\server\\server\.exe --port 8080'; }
    server_runs_here() { prefix_runs 'server\.exe --port 8080'; }
    local output pid

    local log=$drive_c/srv/server/server.log name

    for name in cmd-log cmd-folder cmd-shell; do
        echo "== $name"
        rm -f "$report" "$log"
        output=$(batch "$name")
        pid=$(started_pid "$output")
        await_file "$report"
        # Through cmd.exe, the PID printed is cmd.exe's.
        [[ $name == cmd-shell || $(field pid) == "$pid" ]] || fail "$name: another PID"
        log_holds "$log" probe_win32 || fail "$name: the log holds $(cat "$log" 2>/dev/null)"
        [[ $name != cmd-folder || $(reported folder) == 'C:\srv\server' ]] ||
            fail "cmd-folder: started in $(reported folder)"
    done

    echo "== cmd-start"
    rm -f "$report"
    output=$(batch cmd-start)
    pid=$(started_pid "$output")
    await_file "$report"
    [[ $(field pid) == "$pid" ]] || fail "cmd-start: another PID"

    for name in cmd-pid cmd-ravlow; do
        echo "== $name with a program that is not there: the report, and the batch file stops"
        output=$(edit='s/server\.exe --port/serverr.exe --port/' batch "$name" 'echo went on')
        [[ $output == 'Error when trying to create process C:\srv\server\serverr.exe'* &&
            $output != *"went on"* ]] || fail "$name went on after a failed start: $output"

        echo "== $name, cmd-stop"
        rm -f "$report"
        output=$(RAVLO_PROBE_SLEEP=300 batch "$name" 'echo kept %SERVER_PID%')
        await_file "$report"
        pid=$(field pid)
        [[ $output == "kept $pid" ]] || fail "$name kept \"$output\", the server's PID is $pid"
        server_runs || fail "$name: no server runs"
        output=$(SERVER_PID=$pid batch cmd-stop)
        [[ $output == *"$pid"* ]] || fail "cmd-stop: $output"
        eventually not server_runs || fail "cmd-stop: $pid still runs"
    done

    echo "== cmd-once, cmd-stop-file"
    rm -f "$report"
    # The server accepts connections on its port, as --ready asks.
    output=$(RAVLO_PROBE_LISTEN=8080 RAVLO_PROBE_SLEEP=300 batch cmd-once)
    pid=$(started_pid "$output")
    await_file "$report"
    [[ $(field pid) == "$pid" ]] || fail "cmd-once: another PID"
    output=$(RAVLO_PROBE_LISTEN=8080 RAVLO_PROBE_SLEEP=300 batch cmd-once)
    [[ $output == "server.pid: already running as PID:$pid" ]] || fail "cmd-once again: $output"

    echo "== cmd-keepalive: the line the task runs, while the server runs and after a crash"
    local starts=$drive_c/srv/server-starts.txt task
    task=$(recipe cmd-keepalive | sed 's/.* \/tr "\\"[^ ]*ravlow\.exe\\" \(.*\)"$/\1/')
    printf '@ravlo.exe %s\r\n' "$task" >"$scratch/task.cmd"
    run_task() {
        RAVLO_PROBE_LISTEN=8080 RAVLO_PROBE_SLEEP=300 wine cmd /c \
            "$(winepath -w "$scratch/task.cmd" 2>/dev/null | tr -d '\r')" </dev/null >"$scratch/task.out" 2>&1
    }
    rm -f "$starts"
    run_task
    [[ ! -s $scratch/task.out && ! -s $starts ]] ||
        fail "cmd-keepalive, running: $(cat "$scratch/task.out" "$starts" 2>/dev/null)"
    output=$(SERVER_PID=$pid batch cmd-stop)
    eventually not server_runs_here || fail "cmd-keepalive: $pid still runs"
    rm -f "$report"
    run_task
    [[ ! -s $scratch/task.out ]] || fail "cmd-keepalive, after a crash: $(cat "$scratch/task.out")"
    await_file "$report"
    [[ $(field pid) != "$pid" && $(unstamped <(tr -d '\r' <"$starts")) == "Process started: PID:$(field pid)" ]] ||
        fail "cmd-keepalive: the report file holds $(cat "$starts"), the server is $(field pid)"
    pid=$(field pid)
    output=$(batch cmd-status)
    [[ $output == "C:\\srv\\server\\server.pid: running as PID:$pid" ]] || fail "cmd-status: $output"
    output=$(batch cmd-status-script)
    [[ $output == "server runs" ]] || fail "cmd-status-script, running: $output"
    rm -f "$report"
    output=$(RAVLO_PROBE_SLEEP=300 batch cmd-restart)
    [[ $output == "Process stopped"*": PID:$pid"$'\n'"Process started: PID:"* ]] || fail "cmd-restart: $output"
    pid=$(started_pid "${output#*$'\n'}")
    await_file "$report"
    [[ $(field pid) == "$pid" ]] || fail "cmd-restart: another PID"
    output=$(batch cmd-stop-file)
    [[ $output == "Process stopped"*": PID:$pid" ]] || fail "cmd-stop-file: $output"
    eventually not server_runs_here || fail "cmd-stop-file: $pid still runs"
    output=$(batch cmd-status)
    [[ $output == "C:\\srv\\server\\server.pid: not running; no such file" ]] || fail "cmd-status: $output"
    output=$(batch cmd-status-script)
    [[ $output == "server is down" ]] || fail "cmd-status-script, stopped: $output"

    echo "== cmd-logon, cmd-stop-file, cmd-no-logon: log on, again, stop, log on, remove"
    rm -f "$report" "$log"
    local pid_file=$drive_c/srv/server/server.pid run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
    output=$(batch cmd-logon)
    [[ $output == "Logon entry server: $run_key" ]] || fail "cmd-logon: $output"
    local starts
    starts=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null)/ravlo/server.txt
    rm -f "$starts"
    # Wine's logon: wineboot runs the Run entries; here without ravlo on
    # PATH, which the entry must not need. The server listens on its port,
    # which the entry waits for.
    logon() {
        RAVLO_PROBE_LISTEN=8080 RAVLO_PROBE_SLEEP=300 env -u WINEPATH wine wineboot </dev/null >"$scratch/logon" 2>&1
    }
    logon
    await_file "$report"
    [[ $(reported folder) == 'C:\srv\server' ]] || fail "cmd-logon: started in $(reported folder)"
    [[ $(reported commandline) == 'server.exe --port 8080' ]] ||
        fail "cmd-logon: the server got $(reported commandline)"
    log_holds "$log" probe_win32 || fail "cmd-logon: the log holds $(cat "$log" 2>/dev/null)"
    pid=$(field pid)
    eventually test -s "$pid_file" || fail "cmd-logon: no server.pid"
    [[ $(cat "$pid_file") == "$pid" ]] || fail "cmd-logon: server.pid holds $(cat "$pid_file"), the server is $pid"
    # The entry again, as ravlo.exe, whose report can be read: nothing starts.
    wine "$bin/ravlo.exe" --logons </dev/null 2>/dev/null | tr -d '\r' |
        sed -n 's/^server: \(".*\)ravlow\.exe" /@\1ravlo.exe" /p' | sed 's/$/\r/' >"$scratch/again.cmd"
    [[ -s $scratch/again.cmd ]] || fail "cmd-logon: --logons does not list the entry"
    wine cmd /c "$(winepath -w "$scratch/again.cmd" 2>/dev/null | tr -d '\r')" </dev/null >"$scratch/again.out" 2>&1
    [[ ! -s $scratch/again.out ]] || fail "cmd-logon again printed $(cat "$scratch/again.out")"
    # The report file: the first logon's start; the healthy refusal adds
    # nothing.
    [[ $(unstamped <(tr -d '\r' <"$starts")) == "Process started: PID:$pid" ]] ||
        fail "cmd-logon: the report file holds $(cat "$starts")"
    output=$(batch cmd-stop-file)
    [[ $output == *"$pid"* ]] || fail "cmd-stop-file: $output"
    eventually not server_runs_here || fail "cmd-stop-file: $pid still runs"
    rm -f "$report"
    logon
    await_file "$report"
    [[ $(field pid) != "$pid" && $(cat "$pid_file") == "$(field pid)" ]] ||
        fail "cmd-logon: after the stop, server.pid holds $(cat "$pid_file"), started $(field pid)"
    batch cmd-stop-file >/dev/null
    eventually not server_runs_here || fail "cmd-stop-file: the server still runs"
    output=$(batch cmd-no-logon)
    [[ $output == "Logon entry server removed: $run_key" ]] || fail "cmd-no-logon: $output"
    wine reg query "$run_key" /v server </dev/null >/dev/null 2>&1 && fail "cmd-no-logon: the value is still there"

    echo "== the first screen's bat lines, in order: one server, an entry, then neither"
    # lines NAME LINE...: runs the lines as a batch file, and prints its output
    lines() {
        local file=$scratch/$1.cmd
        shift
        { echo "@echo off"; printf '%s\n' "$@"; } | sed 's/$/\r/' >"$file"
        RAVLO_PROBE_LISTEN=8080 RAVLO_PROBE_SLEEP=300 wine cmd /c \
            "$(winepath -w "$file" 2>/dev/null | tr -d '\r')" </dev/null >"$file.out" 2>&1
        tr -d '\r' <"$file.out"
    }
    local -a screen
    mapfile -t screen < <(first_screen bat | grep "^ravlo ")  # not the install line
    ((${#screen[@]} == 5)) || fail "README's first screen has ${#screen[@]} bat lines"
    rm -f "$report"
    output=$(lines screen-start "${screen[@]:0:3}")
    pid=$(grep -o 'Process started: PID:[0-9]*' <<<"$output" | sed 's/.*PID://')
    [[ -n $pid && $output == *"C:\srv\server\server.pid: running as PID:$pid"* &&
        $output == *"Logon entry server: $run_key"* ]] || fail "first screen: $output"
    output=$(lines screen-stop "${screen[@]:3:2}")
    [[ $output == "Process stopped"*": PID:$pid"$'\n'"Logon entry server removed: $run_key" ]] ||
        fail "first screen, the stop and the removal: $output"
    eventually not server_runs_here || fail "first screen: $pid still runs"

    echo "== cmd-ssh"
    # Stands in for ssh: OpenSSH for Windows runs the remote command with
    # cmd.exe in a job that ends its processes when the session closes, and
    # allows them to break away.
    local remote
    remote=$(recipe cmd-ssh | sed 's/^ssh [^ ]* //')
    rm -f "$report"
    RAVLO_JOB_HOLD_FOR=$RAVLO_PROBE_REPORT wine "$bin/job_win32.exe" breakaway cmd /c "$remote" \
        </dev/null >"$scratch/ssh.out" 2>&1
    output=$(tr -d '\r' <"$scratch/ssh.out")
    started_pid "$output" >/dev/null
    await_file "$report"
    [[ $(field job) == no ]] || fail "cmd-ssh: the server stayed in the session's job"

    echo "== cmd-scripts"
    rm -f "$report" "$drive_c/srv/jobs/backup.txt"
    output=$(batch cmd-scripts)
    [[ $output =~ $two_starts ]] ||
        fail "cmd-scripts: $output"
    await_file "$report"
    [[ $(reported commandline) == '"C:\Program Files\Server\server.exe" --port 8080' ]] ||
        fail "cmd-scripts: the server got $(reported commandline)"
    await_file "$drive_c/srv/jobs/backup.txt"
    [[ $(tr -d '\r' <"$drive_c/srv/jobs/backup.txt") == "--full" ]] ||
        fail "cmd-scripts: backup.cmd got $(cat "$drive_c/srv/jobs/backup.txt")"

    echo "== cmd-batch"
    rm -f "$report"
    output=$(batch cmd-batch)
    started_pid "$output" >/dev/null
    # The pause returned.
    await_file "$drive_c/srv/jobs/nightly.done"
    # cmd.exe leaves the blanks before a redirection in the line.
    [[ $(reported commandline) =~ ^'C:\srv\server\server.exe nightly'\ *$ ]] ||
        fail "cmd-batch: the server got $(reported commandline)"
    has_lines "$drive_c/srv/jobs/nightly.log" 2 ||
        fail "cmd-batch: the log holds $(cat "$drive_c/srv/jobs/nightly.log")"
}

case $system in
    posix) check_first_screen && run_posix "$2" ;;
    cmd) run_cmd "$2" ;;
    *) fail "no system $system" ;;
esac
echo "Every $system recipe does what its text says."
