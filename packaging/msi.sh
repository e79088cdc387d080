#!/usr/bin/env bash
# Makes the Windows installer from the files of the Windows zip:
#   packaging/msi.sh VERSION FOLDER OUTPUT.msi
# wixl builds it from packaging/ravlo.wxs; msibuild then adds what wixl does
# not know: the Environment table that appends the install folder to the
# user's PATH (and takes it away on removal), and the two actions that apply
# it. Each version gets its own ProductCode, derived from the version, so
# that a newer one replaces an older one; the package code is derived from
# the version and the files, so that other contents get another one.
#
# The same files make the same bytes: the tools' clock is frozen at
# SOURCE_DATE_EPOCH (the time of the files' last change when unset), through
# faketime, and the files in the cabinet carry their own times.
set -euo pipefail
version=$1
files=$(realpath "$2")
output=$3
here=$(dirname "$(realpath "$0")")

# name_uuid NAME: a name-based UUID (version 5) in the installer's namespace
name_uuid() {
    python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID("08283e12-268a-4dcd-96f6-c244bcab68f7"), sys.argv[1])).upper())' "$1"
}
product_code=$(name_uuid "$version")
package_code=$(name_uuid "$version $(cd "$files" && find . -type f | LC_ALL=C sort | xargs sha256sum)")
epoch=${SOURCE_DATE_EPOCH:-$(find "$files" -type f -printf '%T@\n' | sort -n | tail -n 1 | cut -d. -f1)}
# A frozen clock (faketime -f with an absolute time): a plain
# `faketime TIME` starts a clock at TIME that runs, so a tool that takes
# longer than a second (a busy machine) writes a later time, and other bytes.
at_epoch() { TZ=UTC faketime -f "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl takes the files' paths relative to where it runs.
(cd "$files" && at_epoch wixl --arch x64 -D "Version=$version" -D "ProductCode=$product_code" -D Files=. \
    -o "$work/ravlo.msi" "$here/ravlo.wxs")

# Tables go in as .idt files: tab-separated, with two header lines.
cd "$work"
printf '%s\n' \
    $'Environment\tName\tValue\tComponent_' \
    $'s72\tl255\tL255\ts72' \
    $'Environment\tEnvironment' \
    $'UserPath\t=-PATH\t[~];[INSTALLDIR]\tProgram' >Environment.idt
# Importing a table replaces it whole: export the sequence, then append.
msiinfo export ravlo.msi InstallExecuteSequence >InstallExecuteSequence.idt
printf '%s\n' $'RemoveEnvironmentStrings\t\t3300' $'WriteEnvironmentStrings\t\t5200' \
    >>InstallExecuteSequence.idt
at_epoch msibuild ravlo.msi -i Environment.idt -i InstallExecuteSequence.idt \
    -s "ravlo $version" "the ravlo authors" "x64;1033" "{$package_code}"
cd - >/dev/null
mv "$work/ravlo.msi" "$output"
