#!/usr/bin/env bash
# Makes the Windows installer from the files of the Windows zip:
#   packaging/msi.sh VERSION FOLDER OUTPUT.msi
# wixl builds it from packaging/ravlo.wxs; msibuild then adds what wixl does
# not know: the Environment table that appends the install folder to the
# user's PATH (and takes it away on removal), and the two actions that apply
# it. Each version gets its own ProductCode, derived from the version, so
# that a newer one replaces an older one.
set -euo pipefail
version=$1
files=$(realpath "$2")
output=$3
here=$(dirname "$(realpath "$0")")

# A name-based UUID (version 5) of the version, in the installer's namespace.
product_code=$(python3 -c 'import sys, uuid
print(str(uuid.uuid5(uuid.UUID("08283e12-268a-4dcd-96f6-c244bcab68f7"), sys.argv[1])).upper())' "$version")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# wixl takes the files' paths relative to where it runs.
(cd "$files" && wixl --arch x64 -D "Version=$version" -D "ProductCode=$product_code" -D Files=. \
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
msibuild ravlo.msi -i Environment.idt -i InstallExecuteSequence.idt
cd - >/dev/null
mv "$work/ravlo.msi" "$output"
