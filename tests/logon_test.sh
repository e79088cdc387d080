#!/usr/bin/env bash
# Logon entries (--logon NAME) as logins meet them:
#
#   logon_test.sh posix RAVLO   real logins of each login shell (root runs it:
#                               the account's shell is set in a mount
#                               namespace of the test's own)
#   logon_test.sh cmd BIN       under Wine, with wineboot as the logon (BIN
#                               holds ravlo.exe, ravlow.exe, probe_win32.exe)
#
# Each entry must start one program at a login, however many logins, with
# exactly the words a start of the same line gives it; be replaced whole;
# be removed byte for byte; and be refused where it should be.
set -euo pipefail
export LC_ALL=C.UTF-8
system=$1

# shellcheck source=tests/test_helpers.sh
. "$(dirname "$0")/test_helpers.sh"

scratch=$(mktemp -d)
cleanup() { end_servers_and_scratch "$scratch"; }
trap cleanup EXIT

# The words each entry's program is given: blanks, quotes, $, backquotes,
# backslashes, non-ASCII, a word that begins with a dash.
# shellcheck disable=SC2016 # the words are meant as they stand
words=(plain 'a b' "it's" '$HOME' '`id`' 'back\slash' 'grüße' '"two words"' --flag=1)

run_posix() {
    local ravlo=$1
    export RECORD=$scratch/record
    # The program: it writes down the words it received, and runs on.
    mkdir -p "$scratch/bin"
    cat >"$scratch/bin/recorder" <<'EOF'
#!/bin/sh
echo "$$" >>"$RECORD.all"
printf '%s\n' "$@" >"$RECORD.new" && mv "$RECORD.new" "$RECORD"
exec sleep 300
EOF
    chmod +x "$scratch/bin/recorder"
    local recorder=$scratch/bin/recorder

    # What a start of the same line gives the program: the entry must give
    # the same.
    "$ravlo" --pid-file "$scratch/direct.pid" "$recorder" "${words[@]}" >/dev/null
    eventually test -s "$RECORD" || fail "the direct start recorded nothing"
    mv "$RECORD" "$scratch/expected"
    "$ravlo" --grace 0 --stop "$scratch/direct.pid" >/dev/null
    rm "$RECORD.all"

    # as_account SHELL COMMAND...: runs COMMAND where the account database
    # gives this user that login shell.
    as_account() {
        local shell=$1
        shift
        awk -F: -v OFS=: -v user="$(id -u)" -v shell="$shell" '$3 == user { $7 = shell } { print }' \
            /etc/passwd >"$scratch/passwd"
        # shellcheck disable=SC2016 # expanded by that sh
        unshare -m sh -c 'mount --bind "$0" /etc/passwd && exec "$@"' "$scratch/passwd" "$@"
    }

    # variant: shell, files there before, the login that reads the entry,
    # and the files the entry goes to
    local variant shell before login files home output
    while IFS='|' read -r variant shell before login files; do
        echo "== $variant"
        home=$scratch/$variant
        mkdir -p "$home/site" "$home/.saved"
        for file in $before; do
            printf 'export BEFORE=%s' "$file" >"$home/$file"  # no line end at its end
            cp -p "$home/$file" "$home/.saved/"
        done
        output=$(HOME=$home as_account "$shell" "$ravlo" --logon site --chdir "$home/site" \
            --pid-file site.pid "$recorder" "${words[@]}")
        local expected_output="" file
        for file in $files; do
            expected_output+="Logon entry site: $home/$file"$'\n'
        done
        [[ $output$'\n' == "$expected_output" ]] || fail "$variant: --logon said $output"
        # Written again: replaced whole, one entry in each file.
        HOME=$home as_account "$shell" "$ravlo" --logon site --chdir "$home/site" \
            --pid-file site.pid "$recorder" "${words[@]}" >/dev/null
        for file in $files; do
            [[ $(grep -c '^# >>> ravlo logon entry site' "$home/$file") == 1 ]] ||
                fail "$variant: $file holds $(cat "$home/$file")"
        done
        output=$(HOME=$home as_account "$shell" "$ravlo" --logons)
        [[ $output == "site: $ravlo --report $home/.local/state/ravlo/site.txt --chdir $home/site "* ]] ||
            fail "$variant: --logons gave $output"
        # Two logins: one program, with the words.
        rm -f "$RECORD" "$RECORD.all"
        local -a login_words
        read -r -a login_words <<<"$login"
        for _ in 1 2; do
            env -i HOME="$home" PATH=/usr/bin:/bin TERM=dumb RECORD="$RECORD" "${login_words[@]}" \
                </dev/null >/dev/null 2>&1 || fail "$variant: the login failed"
            eventually test -s "$RECORD" || fail "$variant: the login started nothing"
        done
        # What graphical logins read, where that is another file.
        # shellcheck disable=SC2016 # expanded by that sh
        env -i HOME="$home" PATH=/usr/bin:/bin RECORD="$RECORD" sh -c '. "$HOME/.profile"' \
            </dev/null >/dev/null 2>&1
        [[ $(wc -l <"$RECORD.all") == 1 ]] || fail "$variant: the logins started $(wc -l <"$RECORD.all") programs"
        cmp -s "$RECORD" "$scratch/expected" ||
            fail "$variant: the program got $(cat "$RECORD"), a start gives $(cat "$scratch/expected")"
        "$ravlo" --grace 0 --stop "$home/site/site.pid" >/dev/null
        # Removed: every file as it was, and the files it made gone.
        output=$(HOME=$home "$ravlo" --no-logon site)
        [[ $output == *"Logon entry site removed: $home/${files%% *}"* ]] || fail "$variant: --no-logon said $output"
        for file in $files; do
            if [[ -e $home/.saved/${file##*/} && $file != */* ]]; then
                cmp -s "$home/$file" "$home/.saved/$file" || fail "$variant: $file is now $(cat "$home/$file")"
            else
                [[ ! -e $home/$file ]] || fail "$variant: $file was left: $(cat "$home/$file")"
            fi
        done
        output=$(HOME=$home "$ravlo" --no-logon site) && fail "$variant: a second --no-logon succeeded"
        [[ $output == "no logon entry site" ]] || fail "$variant: a second --no-logon said $output"
        rm -f "$RECORD" "$RECORD.all"
    done <<EOF
bash|/bin/bash||bash -l -c true|.profile
bash_profile|/bin/bash|.bash_profile|bash -l -c true|.bash_profile .profile
bash_login|/bin/bash|.bash_login .profile|bash -l -c true|.bash_login .profile
zsh|/usr/bin/zsh|.profile|zsh -l -c true|.zprofile .profile
fish|/usr/bin/fish||fish -l -c true|.config/fish/conf.d/ravlo-site.fish .profile
dash|/usr/bin/dash|.profile|dash -l -c true|.profile
EOF

    echo "== refusals"
    local home=$scratch/refusals status
    mkdir -p "$home"
    refused() {
        local expected_status=$1 expected=$2
        shift 2
        status=0
        output=$(HOME=$home "$ravlo" "$@") || status=$?
        [[ $status == "$expected_status" && $output == "$expected"* ]] ||
            fail "ravlo $*: exit $status, $output"
    }
    refused 2 "--logon needs --pid-file" --logon site "$recorder"
    refused 2 "--logon takes a name of 1 to 64" --logon 'my site' --pid-file x.pid "$recorder"
    refused 2 "--no-logon takes a name of 1 to 64" --no-logon ../x
    refused 2 "A logon entry takes no word with a line end" --logon site --pid-file x.pid "$recorder" $'two\nlines'
    refused 2 "--no-logon and --logons start nothing" --no-logon site "$recorder"
    # A login file of another user's is left as it is.
    printf 'export A=1\n' >"$home/.profile"
    chown 65534:65534 "$home/.profile"
    refused 1 "Logon entry site: $home/.profile: belongs to another user" \
        --logon site --pid-file x.pid "$recorder"
    [[ $(cat "$home/.profile") == "export A=1" ]] || fail "another user's .profile was changed"
}

run_cmd() {
    local bin=$1
    local run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
    local report=$scratch/report
    RAVLO_PROBE_REPORT=$(winepath -w "$report" 2>/dev/null | tr -d '\r')
    export RAVLO_PROBE_REPORT RAVLO_PROBE_SLEEP=300
    local folder
    folder=$(winepath -w "$scratch" 2>/dev/null | tr -d '\r')
    ravlo() { wine "$bin/ravlo.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
    value() { wine reg query "$run_key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_SZ *//p"; }
    # field KEY: the value the probe reported for KEY; hex decoded
    reported() { printf '%b' "$(sed -n "s/^$1 //p" "$report" | sed 's/../\\x&/g')"; }

    echo "== --logon: the Run value, started by the logon with the words"
    local output
    output=$(ravlo --logon ravlo-test --pid-file "$folder\\probe.pid" "$bin/probe_win32.exe" "${words[@]}")
    [[ $output == "Logon entry ravlo-test: $run_key" ]] || fail "--logon said $output"
    [[ $(value ravlo-test) == '"'*'\ravlow.exe" --report '*'\ravlo\ravlo-test.txt --pid-file '* ]] ||
        fail "the Run value is $(value ravlo-test)"
    # The words as a start of the same line gives them to the program.
    ravlo --pid-file "$folder\\direct.pid" "$bin/probe_win32.exe" "${words[@]}" >/dev/null
    eventually test -s "$report" || fail "the direct start reported nothing"
    local expected
    expected=$(sed -n 's/^arg //p' "$report")
    ravlo --grace 0 --stop "$folder\\direct.pid" >/dev/null
    rm -f "$report"
    env -u WINEPATH wine wineboot </dev/null >/dev/null 2>&1
    eventually test -s "$report" || fail "the logon started nothing"
    [[ $(sed -n 's/^arg //p' "$report" | tail -n +2) == "$(tail -n +2 <<<"$expected")" ]] ||
        fail "the logon's program got $(sed -n 's/^arg //p' "$report")"
    # (reg shows the value in the console's code page, ravlo in UTF-8.)
    [[ $(ravlo --logons) == 'ravlo-test: "'*'\ravlow.exe" --report '*' plain "a b" '* ]] ||
        fail "--logons gave $(ravlo --logons)"
    echo "== replaced, removed, and another program's value left alone"
    ravlo --logon ravlo-test --pid-file "$folder\\other.pid" "$bin/probe_win32.exe" >/dev/null
    [[ $(value ravlo-test) == *'other.pid'* ]] || fail "not replaced: $(value ravlo-test)"
    ravlo --grace 0 --stop "$folder\\probe.pid" >/dev/null
    [[ $(ravlo --no-logon ravlo-test) == "Logon entry ravlo-test removed: $run_key" ]] || fail "--no-logon"
    [[ -z $(value ravlo-test) ]] || fail "the value is still there"
    output=$(ravlo --no-logon ravlo-test) && fail "a second --no-logon succeeded"
    [[ $output == "no logon entry ravlo-test" ]] || fail "a second --no-logon said $output"
    wine reg add "$run_key" /v ravlo-other /t REG_SZ /d 'C:\windows\notepad.exe' /f </dev/null >/dev/null 2>&1
    output=$(ravlo --logon ravlo-other --pid-file x.pid "$bin/probe_win32.exe") &&
        fail "a --logon over another program's value succeeded"
    [[ $output == "Logon entry ravlo-other: $run_key: runs another program; left as it is" ]] ||
        fail "another program's value: $output"
    [[ $(value ravlo-other) == 'C:\windows\notepad.exe' ]] || fail "another program's value was changed"
    ravlo --no-logon ravlo-other >/dev/null && fail "another program's value was removed"
    wine reg delete "$run_key" /v ravlo-other /f </dev/null >/dev/null 2>&1
}

case $system in
    posix) run_posix "$2" ;;
    cmd) run_cmd "$2" ;;
    *) fail "no such system: $system" ;;
esac
echo "all logon entries did as they should"
