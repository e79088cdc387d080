# shellcheck shell=bash
# What the shell tests share: failing with a message, waiting for an event
# with a bound, and ending, when the test ends, every server it started
# (so that a failed run leaves none on the port that the next run takes).
# Sourced by readme_recipes.sh and logon_test.sh.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# eventually COMMAND...: whether COMMAND succeeds within 20 s, tried again
# every tenth of a second
eventually() {
    local tries
    for ((tries = 0; tries < 200; ++tries)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# end_servers_and_scratch SCRATCH: ends the servers whose PIDs
# SCRATCH/record.all holds, and removes the folder SCRATCH.
end_servers_and_scratch() {
    local server
    if [[ -f $1/record.all ]]; then
        while read -r server; do
            kill -9 "$server" 2>/dev/null || true
        done <"$1/record.all"
    fi
    rm -rf "$1"
}
