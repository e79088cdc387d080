#!/usr/bin/env bash
# Checks the packages in dist/ as a user meets them: the checksums; exactly
# the files each package should hold, for x86-64 and arm64; lintian on each
# .deb; the hardening of each Linux ravlo, read from its ELF; the arm64
# ravlo run under qemu-user; the .deb installed with dpkg into a
# scratch root with a dpkg database of its own (so the machine's own packages,
# ravlo among them if it is installed, stay as they are), its ravlo run, its
# manual page read with man, its completion used in bash, and the package
# removed again; the two executables of the zip run under Wine; the
# installer installed over an older version, found through PATH by a new
# cmd.exe, and removed again, under Wine; the Authenticode signatures of the
# Windows files; and the bill of materials, against CycloneDX's schema and
# the packages installed here.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
machine_packages=$(dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n')

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    [[ $2 == "$3" ]] || fail "$1: expected
$2
got
$3"
}

usage_text="Usage: ravlo program_name [program params]
    Launch a process in background."

# expect_start WHAT OUTPUT: a start report, and the PID it names
expect_start() {
    [[ $2 =~ ^Process\ started:\ PID:([0-9]+)$ ]] || fail "$1: not a start report: $2"
    started_pid=${BASH_REMATCH[1]}
}

echo "== checksums"
(cd dist && sha256sum -c SHA256SUMS)

echo "== what each package holds"
windows_top=ravlo-$version-windows-x86_64
deb=dist/ravlo_${version}_amd64.deb
# expect_folder WHAT TOP LISTING FILE...: an archive's LISTING holds exactly
# the FILEs, all in the one folder TOP
expect_folder() {
    local what=$1 top=$2 listing=$3
    shift 3
    expect_equal "$what's files" "$(printf '%s\n' "${@/#/$top/}")" \
        "$(grep -v '/$' <<<"$listing" | LC_ALL=C sort)"
    expect_equal "$what's folders" "" "$(grep -v "^$top/" <<<"$listing" || true)"
}
expect_folder "the zip" "$windows_top" "$(unzip -Z1 "dist/$windows_top.zip")" \
    LICENSE README.md THIRD-PARTY-NOTICES ravlo.exe ravlow.exe

# expect_notices WHAT TEXT SOURCE-PACKAGE...: the notices name each library's
# Debian source package with the version installed here, and its licence
expect_notices() {
    local what=$1 text=$2 package source version
    shift 2
    for package in "$@"; do
        source=$(dpkg-query -W -f='${source:Package}' "$package")
        version=$(dpkg-query -W -f='${source:Version}' "$package")
        grep -qF "Debian source package $source, version $version" <<<"$text" ||
            fail "$what does not name $source $version (from $package)"
    done
    for licence in "GPL-3.0-or-later WITH" "GCC-exception-3.1"; do
        grep -qF "$licence" <<<"$text" || fail "$what does not name the licence $licence"
    done
}
expect_notices "the zip's notices" "$(unzip -p "dist/$windows_top.zip" "$windows_top/THIRD-PARTY-NOTICES")" \
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev

# expect_hardened WHAT ELF: a static PIE, bound at start, with read-only
# relocations and no executable stack. (Stack protection and checked calls
# leave no trace in a stripped static binary; the build sets them.)
expect_hardened() {
    local header program dynamic
    header=$(readelf -h "$2")
    program=$(readelf -lW "$2")
    dynamic=$(readelf -d "$2")
    grep -q 'Type: *DYN' <<<"$header" || fail "$1 is not position-independent"
    ! grep -q INTERP <<<"$program" || fail "$1 is not linked statically"
    grep -q GNU_RELRO <<<"$program" || fail "$1 has no read-only relocations"
    grep -Eq 'GNU_STACK.* RW  ' <<<"$program" || fail "$1's stack is executable"
    grep -Eq 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "$1 is not bound at start"
    grep -Eq 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$1 is not marked PIE"
    [[ $(file -b "$2") == *", stripped"* ]] || fail "$1 is not stripped: $(file -b "$2")"
}

# Each Linux package, for each machine: Debian's name, the archive's name,
# what file(1) calls it, and the packages of the C and C++ libraries that
# its static link embeds.
for machine in "amd64 x86_64 x86-64 libc6-dev libstdc++-12-dev" \
    "arm64 aarch64 aarch64 libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross"; do
    read -r architecture archive_machine elf_machine c_library cxx_library <<<"$machine"
    linux_top=ravlo-$version-linux-$archive_machine
    machine_deb=dist/ravlo_${version}_$architecture.deb
    expect_folder "the $archive_machine tarball" "$linux_top" "$(tar -tzf "dist/$linux_top.tar.gz")" \
        LICENSE README.md THIRD-PARTY-NOTICES bin/ravlo share/bash-completion/completions/ravlo \
        share/fish/vendor_completions.d/ravlo.fish share/man/man1/ravlo.1.gz \
        share/zsh/vendor-completions/_ravlo
    expect_notices "the $archive_machine tarball's notices" \
        "$(tar -xzOf "dist/$linux_top.tar.gz" "$linux_top/THIRD-PARTY-NOTICES")" "$c_library" "$cxx_library"
    grep -q "LGPL-2.1-or-later" <<<"$(tar -xzOf "dist/$linux_top.tar.gz" "$linux_top/THIRD-PARTY-NOTICES")" ||
        fail "the $archive_machine tarball's notices do not name glibc's licence"
    expect_equal "the $architecture .deb's files" "$(printf '%s\n' ./usr/bin/ravlo \
        ./usr/share/bash-completion/completions/ravlo ./usr/share/doc/ravlo/changelog.gz \
        ./usr/share/doc/ravlo/copyright ./usr/share/fish/vendor_completions.d/ravlo.fish \
        ./usr/share/lintian/overrides/ravlo ./usr/share/man/man1/ravlo.1.gz \
        ./usr/share/zsh/vendor-completions/_ravlo)" \
        "$(dpkg-deb --fsys-tarfile "$machine_deb" | tar -t | grep -v '/$' | LC_ALL=C sort)"
    for field in Package:ravlo "Version:$version" "Architecture:$architecture" Section:utils Priority:optional; do
        expect_equal "the $architecture .deb's ${field%%:*}" "${field#*:}" \
            "$(dpkg-deb -f "$machine_deb" "${field%%:*}")"
    done
    [[ -n $(dpkg-deb -f "$machine_deb" Maintainer) ]] || fail "the .deb names no Maintainer"
    [[ $(dpkg-deb -f "$machine_deb" Description | wc -l) -gt 1 ]] || fail "the .deb's Description has no body"
    [[ -z $(dpkg-deb -f "$machine_deb" Depends) ]] ||
        fail "the .deb depends on $(dpkg-deb -f "$machine_deb" Depends)"
    built_using=$(for package in "$c_library" "$cxx_library"; do
        dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$package"
    done | LC_ALL=C sort | paste -sd, - | sed 's/,/, /g')
    expect_equal "the $architecture .deb's Built-Using" "$built_using" \
        "$(dpkg-deb -f "$machine_deb" Built-Using)"
    expect_notices "the $architecture .deb's copyright" \
        "$(dpkg-deb --fsys-tarfile "$machine_deb" | tar -xOf - ./usr/share/doc/ravlo/copyright)" \
        "$c_library" "$cxx_library"
    # Errors and warnings both fail; overrides and notes are fine.
    findings=$(lintian --no-tag-display-limit "$machine_deb" 2>/dev/null | grep -E '^[EW]:' || true)
    expect_equal "lintian on the $architecture .deb" "" "$findings"
    mkdir -p "$scratch/$architecture"
    dpkg-deb -x "$machine_deb" "$scratch/$architecture"
    tar -xzf "dist/$linux_top.tar.gz" -C "$scratch/$architecture"
    for elf in "$scratch/$architecture/usr/bin/ravlo" "$scratch/$architecture/$linux_top/bin/ravlo"; do
        [[ $(file -b "$elf") == *"$elf_machine"* ]] || fail "$elf is not for $elf_machine: $(file -b "$elf")"
        expect_hardened "the $architecture ravlo" "$elf"
    done
done

echo "== the arm64 ravlo, under qemu-user"
arm64_ravlo=$scratch/arm64/usr/bin/ravlo
expect_equal "the arm64 ravlo's usage" "$usage_text" "$(qemu-aarch64-static "$arm64_ravlo")"
expect_start "the arm64 ravlo sleep 30" "$(qemu-aarch64-static "$arm64_ravlo" sleep 30)"
kill "$started_pid" || fail "no process $started_pid"
expect_equal "the arm64 ravlo with a missing program" \
    "Error when trying to create process no-such-ravlo-program
No such file or directory" "$(qemu-aarch64-static "$arm64_ravlo" no-such-ravlo-program)"

echo "== Authenticode signatures"
# Signed when the build was given a certificate (the test command gives a
# throwaway one, and its certificate in RAVLO_AUTHENTICODE_CERTIFICATE);
# unsigned otherwise.
signed=$scratch/signed
mkdir -p "$signed/zip" "$signed/msi"
unzip -q "dist/$windows_top.zip" -d "$signed/zip"
msiextract -C "$signed/msi" "dist/$windows_top.msi" >/dev/null
signed_files=("$signed/zip/$windows_top/ravlo.exe" "$signed/zip/$windows_top/ravlow.exe"
              "$(find "$signed/msi" -name ravlo.exe)" "$(find "$signed/msi" -name ravlow.exe)"
              "dist/$windows_top.msi")
# verify FILE: osslsigncode's verdict on FILE's signature
verify() {
    osslsigncode verify -CAfile "${RAVLO_AUTHENTICODE_CERTIFICATE:-/dev/null}" -in "$1" >/dev/null 2>&1
}
for file in "${signed_files[@]}"; do
    [[ -f $file ]] || fail "no $file"
    if [[ -n ${RAVLO_AUTHENTICODE_CERTIFICATE:-} ]]; then
        verify "$file" || fail "$file: the signature does not verify"
    elif osslsigncode extract-signature -in "$file" -out "$scratch/signature" >/dev/null 2>&1; then
        fail "$file is signed, though no certificate was given"
    fi
done
if [[ -n ${RAVLO_AUTHENTICODE_CERTIFICATE:-} ]]; then
    # One byte changed after signing, in the middle of the code or the
    # installer's tables, and the signature no longer verifies.
    for file in "$signed/zip/$windows_top/ravlo.exe" "dist/$windows_top.msi"; do
        changed=$scratch/changed-$(basename "$file")
        python3 -c 'import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0xFF
open(sys.argv[2], "wb").write(data)' "$file" "$changed"
        ! verify "$changed" || fail "a changed $(basename "$file") still verifies"
    done
fi

echo "== the bill of materials"
bom=dist/ravlo-$version.cdx.json
grep -q " ravlo-$version.cdx.json\$" dist/SHA256SUMS || fail "SHA256SUMS does not list $bom"
# The official schema, through the CycloneDX library at the versions pinned
# in tests/bom/package-lock.json.
npm ci --prefix tests/bom --no-audit --no-fund --loglevel=error >/dev/null
node tests/bom/validate.js "$bom"
# bom_lines: what the bill says, one line each: "file NAME SHA-256",
# "library SOURCE SOURCE-VERSION BINARY-PACKAGE BINARY-VERSION LICENCE", and
# "embeds EXECUTABLE SOURCE"
bom_lines() {
    python3 -c 'import json, sys
bom = json.load(open(sys.argv[1]))
properties = lambda c: {p["name"]: p["value"] for p in c.get("properties", [])}
names = {c["bom-ref"]: c["name"] for c in bom["components"]}
print("ravlo", bom["metadata"]["component"]["version"], properties(bom["metadata"]["component"])["ravlo:source-commit"])
for c in bom["components"]:
    if c["type"] == "file":
        print("file", c["name"], c["hashes"][0]["content"])
    elif c["type"] == "library":
        p = properties(c)
        licence = (c["licenses"][0].get("expression") or c["licenses"][0]["license"]["id"]) if c["licenses"] else "NOASSERTION"
        print("library", c["name"], c["version"], p["debian:binary-package"], p["debian:binary-version"], licence)
for d in bom["dependencies"]:
    if d["ref"].startswith("binary:"):
        for on in d["dependsOn"]:
            print("embeds", names[d["ref"]].replace(" ", "_"), names[on])' "$1"
}
lines=$(bom_lines "$bom")
expect_equal "the bill's ravlo" "ravlo $version ${RAVLO_SOURCE_COMMIT:-$(git rev-parse HEAD)}" \
    "$(grep '^ravlo ' <<<"$lines")"
expect_equal "the bill's package files" \
    "$(cd dist && sha256sum -- *.deb *.tar.gz *.zip *.msi | awk '{ print "file", $2, $1 }' | LC_ALL=C sort)" \
    "$(grep '^file ' <<<"$lines" | LC_ALL=C sort)"
# Each library at the version installed here, by the package that holds it.
while read -r _ source source_version package package_version licence; do
    expect_equal "the bill's $source" "$source $source_version $package_version" \
        "$(dpkg-query -W -f='${source:Package} ${source:Version} ${Version}' "$package")"
    [[ -n $licence && $licence != NOASSERTION ]] || fail "the bill names no licence for $source"
done < <(grep '^library ' <<<"$lines")
# And each executable embeds the libraries its notices name.
for executable in "ravlo_(Linux_x86-64) libc6-dev libstdc++-12-dev" \
    "ravlo_(Linux_aarch64) libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross" \
    "ravlo.exe g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev" \
    "ravlow.exe g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev"; do
    read -r name first second <<<"$executable"
    for package in "$first" "$second"; do
        source=$(dpkg-query -W -f='${source:Package}' "$package")
        grep -qxF "embeds $name $source" <<<"$lines" || fail "the bill does not say that $name embeds $source"
    done
done

echo "== the manual page's source"
# mandoc also looks up the pages it refers to, in the mandoc.db that
# scripts/test.sh makes.
lint=$(mandoc -Tlint docs/ravlo.1 2>&1) || fail "mandoc -Tlint: $lint"
expect_equal "mandoc -Tlint" "" "$lint"

echo "== the .deb, installed"
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# dpkg_in_root ARGS...: dpkg working on the scratch root and its database only
dpkg_in_root() {
    dpkg --root="$root" --force-not-root --force-script-chrootless "$@"
}
dpkg_in_root -i "$deb"
ravlo=$root/usr/bin/ravlo
expect_equal "ravlo's usage" "$usage_text" "$("$ravlo")"
expect_start "ravlo sleep 30" "$("$ravlo" sleep 30)"
kill "$started_pid" || fail "no process $started_pid"
expect_equal "ravlo with a missing program" \
    "Error when trying to create process no-such-ravlo-program
No such file or directory" "$("$ravlo" no-such-ravlo-program)"

manual=$root/usr/share/man/man1/ravlo.1.gz
export MANPATH=$root/usr/share/man
expect_equal "man -w ravlo" "$manual" "$(man -w ravlo)"
warnings=$(MANWIDTH=80 man --warnings ravlo 2>&1 >"$scratch/page") || fail "man: $warnings"
expect_equal "man's warnings" "" "$warnings"
grep -q "start a program in the background" "$scratch/page" || fail "man rendered no NAME line"
# A word of prose after a flag macro turns into a flag of its own ("-or").
stray=$(grep -nE '(^|[[:space:]])-(or|and|the|a|an|to|with|then)([[:space:],.;:]|$)' "$scratch/page" || true)
expect_equal "words rendered as flags in the manual" "" "$stray"

completion=$root/usr/share/bash-completion/completions/ravlo
# complete WORDS...: what the completion offers for the last word
complete_with() {
    local with_bash_completion=$1
    shift
    bash -c '
        if [[ $1 == yes ]]; then source /usr/share/bash-completion/bash_completion; fi
        source "$2"
        shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        $(complete -p ravlo | sed "s/.*-F \([^ ]*\) .*/\1/") ravlo "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
        printf "%s\n" "${COMPREPLY[@]}"
    ' bash "$with_bash_completion" "$completion" "$@" 2>/dev/null
}
# offers WORD COMPLETIONS: whether WORD is among the completions (read whole,
# so that no writer is cut off by an early match)
offers() {
    grep -qxF -- "$1" <<<"$2"
}
for with_bash_completion in yes no; do
    offers echo "$(complete_with "$with_bash_completion" ravlo ech)" ||
        fail "no command completed after ravlo (bash-completion: $with_bash_completion)"
    offers /etc/hostname "$(complete_with "$with_bash_completion" ravlo cat /etc/hostn)" ||
        fail "no file completed for the command's argument (bash-completion: $with_bash_completion)"
    offers --version "$(complete_with "$with_bash_completion" ravlo --ver)" ||
        fail "ravlo's own option not completed (bash-completion: $with_bash_completion)"
    offers echo "$(complete_with "$with_bash_completion" ravlo -- ech)" ||
        fail "no command completed after ravlo -- (bash-completion: $with_bash_completion)"
    offers --hidden-console "$(complete_with "$with_bash_completion" ravlo --hid)" ||
        fail "--hidden-console not completed (bash-completion: $with_bash_completion)"
    offers echo "$(complete_with "$with_bash_completion" ravlo --hidden-console -- ech)" ||
        fail "no command completed after --hidden-console -- (bash-completion: $with_bash_completion)"
    # A file after --output and --error, a folder after --chdir, as the next
    # word or after "=" (a word of its own to bash); the command after them.
    offers /etc/hostname "$(complete_with "$with_bash_completion" ravlo --output /etc/hostn)" ||
        fail "no file completed after --output (bash-completion: $with_bash_completion)"
    offers /etc/hostname "$(complete_with "$with_bash_completion" ravlo --error = /etc/hostn)" ||
        fail "no file completed after --error= (bash-completion: $with_bash_completion)"
    [[ $(complete_with "$with_bash_completion" ravlo --chdir /etc/hostn) == "" ]] ||
        fail "a file completed after --chdir (bash-completion: $with_bash_completion)"
    offers /etc "$(complete_with "$with_bash_completion" ravlo --chdir /et)" ||
        fail "no folder completed after --chdir (bash-completion: $with_bash_completion)"
    offers echo "$(complete_with "$with_bash_completion" ravlo --chdir /etc --output x.log ech)" ||
        fail "no command completed after --chdir and --output (bash-completion: $with_bash_completion)"
    offers /etc/hostname "$(complete_with "$with_bash_completion" ravlo --pid-file /etc/hostn)" ||
        fail "no file completed after --pid-file (bash-completion: $with_bash_completion)"
    offers echo "$(complete_with "$with_bash_completion" ravlo --pid-file x.pid ech)" ||
        fail "no command completed after --pid-file (bash-completion: $with_bash_completion)"
done
offers --almost-all "$(complete_with yes ravlo ls --almost-al)" ||
    fail "ls's own options are not completed after ravlo ls"

# zsh and fish, each from the .deb's place and from the tarball's: ravlo's
# options, the command, the command after --, and the command's own
# arguments. ("ravlo --ver" completes to nothing without ravlo's completion.)
completion_cases=("ravlo --ver|ravlo --version" "ravlo ech|ravlo echo" "ravlo -- ech|ravlo -- echo"
                  "ravlo cat /etc/hostn|ravlo cat /etc/hostname" "ravlo ls --almost-al|ravlo ls --almost-all"
                  "ravlo --hid|ravlo --hidden-console"
                  "ravlo --hidden-console ech|ravlo --hidden-console echo"
                  "ravlo --output /etc/hostn|ravlo --output /etc/hostname"
                  "ravlo --chdir /et|ravlo --chdir /etc/"
                  "ravlo --chdir /etc --error=x.log ech|ravlo --chdir /etc --error=x.log echo"
                  "ravlo --pid-file /etc/hostn|ravlo --pid-file /etc/hostname"
                  "ravlo --pid-file=x.pid ech|ravlo --pid-file=x.pid echo")
# zsh_completes SHARE: zsh, typed into through tmux, with the functions in
# SHARE/zsh/vendor-completions
zsh_completes() {
    local socket=$scratch/tmux completion_case typed expected screen tries
    tmux -S "$socket" new-session -d -x 200 -y 20 \
        "env -i HOME=$scratch TERM=xterm PATH=/usr/bin:/bin zsh -f"
    tmux -S "$socket" send-keys "fpath=($1/zsh/vendor-completions \$fpath); autoload -Uz compinit; compinit -u; PS1='> '" Enter
    for completion_case in "${completion_cases[@]}"; do
        typed=${completion_case%%|*} expected=${completion_case#*|}
        tmux -S "$socket" send-keys C-u "$typed" Tab
        for ((tries = 0; tries < 100; ++tries)); do
            screen=$(tmux -S "$socket" capture-pane -p | sed -n 's/^> //p' | tail -n 1 | sed 's/ *$//')
            [[ $screen == "$expected" ]] && break
            sleep 0.1
        done
        expect_equal "zsh's completion of '$typed' ($1)" "$expected" "$screen"
    done
    tmux -S "$socket" kill-server
}
# fish_completes SHARE: fish's own completion engine, with ravlo's completion
# in SHARE/fish/vendor_completions.d and the ravlo beside it, in SHARE/../bin,
# on PATH (fish loads the completion of a command it finds)
fish_completes() {
    local completion_case typed expected
    for completion_case in "${completion_cases[@]}"; do
        typed=${completion_case%%|*} expected=${completion_case##* }
        # shellcheck disable=SC2016 # fish's own variable
        offers "$expected" "$(HOME=$scratch XDG_DATA_DIRS=$1:/usr/share PATH=$1/../bin:$PATH \
            fish -c 'complete -C $argv[1]' "$typed" | cut -f1)" ||
            fail "fish's completion of '$typed' ($1) does not offer $expected"
    done
}
for share in "$root/usr/share" "$scratch/amd64/ravlo-$version-linux-x86_64/share"; do
    zsh_completes "$share"
    fish_completes "$share"
done
[[ -z $(HOME=$scratch PATH=$root/usr/bin:$PATH fish -c 'complete -C "ravlo --ver"') ]] ||
    fail "fish completes ravlo's options without ravlo's completion"

unset MANPATH
dpkg_in_root -r ravlo
expect_equal "what dpkg -r left behind" "" "$(find "$root" ! -type d ! -path "$root/var/lib/dpkg/*")"
expect_equal "the machine's own packages" "$machine_packages" \
    "$(dpkg-query -W -f='${Package}:${Architecture} ${Version} ${Status}\n')"

echo "== the zip's executables, under Wine"
unzip -q "dist/$windows_top.zip" -d "$scratch"
export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LANG=C.UTF-8
# Wine's server would keep the standard streams of the first wine command.
wineserver -p </dev/null >/dev/null 2>&1
for tool in ravlo ravlow; do
    exe=$scratch/$windows_top/$tool.exe
    sections=$(x86_64-w64-mingw32-objdump -h "$exe")
    ! grep -q '\.debug' <<<"$sections" || fail "$tool.exe is not stripped"
    expect_equal "$tool.exe's usage" "$usage_text" "$(wine "$exe" | tr -d '\r')"
    expect_start "$tool.exe cmd.exe /c exit" "$(wine "$exe" cmd.exe /c exit | tr -d '\r')"
done
wineserver -k

echo "== the installer, under Wine"
msi=dist/$windows_top.msi
# A Wine prefix of its own, so that nothing is installed where the tests run.
export WINEPREFIX=$scratch/msi-prefix
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
# windows_path FILE: the path Wine's programs see
windows_path() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# user_path: the entries of the user's PATH, one a line. (Wine leaves the
# separator of an entry it removes, so empty entries are left out.)
user_path() {
    wine reg query 'HKCU\Environment' /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p' |
        tr ';' '\n' | sed '/^$/d'
}
installed_versions() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | awk '/DisplayName +REG_SZ +ravlo$/ { found = 1; next }
                         found && /DisplayVersion/ { print $NF; found = 0 }'
}
# shellcheck disable=SC1003 # Windows' backslashes, not escapes
folder='C:\users\'"$(whoami)"'\AppData\Local\Programs\ravlo\'
install_dir=$(winepath -u "$folder" 2>/dev/null | tr -d '\r')
wine reg add 'HKCU\Environment' /v PATH /t REG_SZ /d 'C:\users-own-folder' /f >/dev/null
# expect_installed WHAT VERSION: that version alone is installed, with its
# files, and its folder once on the user's PATH after the user's own
expect_installed() {
    expect_equal "$1: the installed versions" "$2" "$(installed_versions)"
    expect_equal "$1: the user's PATH" "C:\users-own-folder
$folder" "$(user_path)"
    expect_equal "$1: the installed files" "$(printf '%s\n' LICENSE README.md THIRD-PARTY-NOTICES ravlo.exe ravlow.exe)" \
        "$(find "$install_dir" -mindepth 1 -printf '%f\n' | LC_ALL=C sort)"
}
# expect_removed WHAT: nothing of ravlo is left
expect_removed() {
    expect_equal "$1: the installed versions" "" "$(installed_versions)"
    [[ ! -e $install_dir ]] || fail "$1 left $install_dir"
    expect_equal "$1: the user's PATH" 'C:\users-own-folder' "$(user_path)"
}
wine msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i failed"
expect_installed "msiexec /i" "$version"
# A new cmd.exe reads the user's PATH from the registry and finds both there.
for tool in ravlo ravlow; do
    expect_equal "$tool.exe found through PATH" "ravlo $version" \
        "$(wine cmd /c "$tool.exe" --version | tr -d '\r')"
done
wine msiexec /x "$(windows_path "$msi")" /qn || fail "msiexec /x failed"
expect_removed "msiexec /x"
# Over an older version, which the release must replace. (Wine leaves the
# separator of the PATH entry it removes, and its cmd.exe stops looking at
# an empty entry, so PATH is not searched after this upgrade under Wine.)
packaging/msi.sh 0.0.1 "$scratch/$windows_top" "$scratch/older.msi" 2>/dev/null
wine msiexec /i "$(windows_path "$scratch/older.msi")" /qn || fail "msiexec /i of 0.0.1 failed"
expect_installed "0.0.1" "0.0.1"
wine msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i over 0.0.1 failed"
expect_installed "the upgrade" "$version"
wine msiexec /x "$(windows_path "$msi")" /qn || fail "msiexec /x after the upgrade failed"
expect_removed "msiexec /x after the upgrade"
wineserver -k
echo "The packages are as a user should meet them."
