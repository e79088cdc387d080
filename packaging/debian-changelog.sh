#!/bin/sh
# Writes the Debian changelog of the native package from CHANGELOG.md, one
# entry per released version with its sections and items as they stand
# there, compressed as Debian wants it.
#   debian-changelog.sh CHANGELOG.md "Maintainer <address>" changelog.gz
set -eu
changelog=$1
maintainer=$2
output=$3

# Versions released on one day are told apart by the minute: the oldest at
# noon, each later one a minute after.
versions=$(grep -c '^## [0-9]' "$changelog")

awk -v maintainer="$maintainer" -v versions="$versions" '
    function close_entry() {
        if (version != "") {
            printf "\n -- %s  %s\n", maintainer, stamp
        }
    }
    /^## [0-9]/ {
        close_entry()
        version = $2
        date = $4
        minute = versions - 1 - entries++
        command = sprintf("date -u -R -d \"%s 12:%02d UTC\"", date, minute)
        command | getline stamp
        close(command)
        if (NR > 1 && printed) printf "\n"
        printf "ravlo (%s) unstable; urgency=medium\n", version
        printed = 1
        next
    }
    version == "" { next }
    /^### / { sub(/^### /, ""); printf "\n  [ %s ]\n", $0; next }
    /^- / { sub(/^- /, ""); printf "  * %s\n", $0; next }
    /^  [^ ]/ { printf "  %s\n", $0; next }
    END { close_entry() }
' "$changelog" | gzip -9 -n >"$output"
