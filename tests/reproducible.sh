#!/usr/bin/env bash
# Checks that the packages are reproducible and that a key signs their
# checksums: builds them a second time (signed with Authenticode when the
# first build was, through the same RAVLO_AUTHENTICODE_* settings), from a
# copy of the source in another folder, minutes later and with each
# packaging tool started late, signs SHA256SUMS with a throwaway key, and
# compares the second SHA256SUMS with dist/'s. On a mismatch, diffoscope
# shows what differs. Run after scripts/package.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[[ -f dist/SHA256SUMS ]] || fail "no dist/SHA256SUMS: run scripts/package.sh first"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
# The copy is no git checkout: it is told which commit it is.
export RAVLO_SOURCE_COMMIT=${RAVLO_SOURCE_COMMIT:-$(git rev-parse HEAD)}
second=$(mktemp -d /tmp/ravlo-second-XXXXXX)
trap 'rm -rf "$second"' EXIT

echo "== a second build, in $second/source"
# The tree as it stands, committed or not, without what was built in it.
mkdir "$second/source"
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$second/source"

# A throwaway key in a scratch GnuPG home.
export GNUPGHOME=$second/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-generate-key 'ravlo release test <release-test@ravlo.invalid>' \
    ed25519 sign never
key=$(gpg --batch --list-keys --with-colons | awk -F: '/^fpr/ { print $10; exit }')

# Every tool that writes a package's bytes starts 2 s late in the second
# build: a time taken from the clock, or from how long a step ran, then
# differs every time, not only on a busy machine. (Run under faketime, the
# delay passes on the fake clock too, so a clock that runs is caught there.)
late=$second/late-tools
mkdir "$late"
for tool in cpack tar gzip zip strip-nondeterminism dpkg-deb wixl msibuild osslsigncode python3; do
    real=$(command -v "$tool") || fail "$tool is not installed"
    printf '#!/bin/sh\nsleep 2\nexec %q "$@"\n' "$real" >"$late/$tool"
    chmod +x "$late/$tool"
done

PATH=$late:$PATH RAVLO_PACKAGE_ONLY=1 RAVLO_SIGNING_KEY=$key "$second/source/scripts/package.sh" >"$second/build.log" 2>&1 ||
    { tail -n 40 "$second/build.log"; fail "the second build failed"; }
again=$second/source/dist

echo "== the signature"
gpg --batch --verify "$again/SHA256SUMS.asc" "$again/SHA256SUMS" ||
    fail "the signature of SHA256SUMS does not verify"
# A changed checksum file no longer verifies.
sed 's/^./0/' "$again/SHA256SUMS" >"$second/tampered"
! gpg --batch --verify "$again/SHA256SUMS.asc" "$second/tampered" 2>/dev/null ||
    fail "the signature verifies a changed SHA256SUMS"

echo "== the same bytes"
if ! diff dist/SHA256SUMS "$again/SHA256SUMS"; then
    while read -r _ package; do
        if ! cmp -s "dist/$package" "$again/$package"; then
            echo "-- $package differs:"
            diffoscope --text - "dist/$package" "$again/$package" </dev/null | head -n 200 || true
        fi
    done <dist/SHA256SUMS
    fail "the packages are not reproducible"
fi
echo "Two builds in two folders made the same packages."
