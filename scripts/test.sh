#!/usr/bin/env bash
# Installs what the tests need, then checks the code's format and lint, and
# builds and runs every suite: the native tool with AddressSanitizer and
# UndefinedBehaviorSanitizer, the libFuzzer targets for a bounded time, the
# native tool plainly and under valgrind's memcheck, the arm64 tool
# cross-built and run under qemu-user, ravlo.exe and ravlow.exe cross-built
# with MinGW-w64 and run under Wine; then makes the
# packages, checks them as a user would meet them, and makes them again
# elsewhere to check that they are the same bytes.
# A missing tool never skips a suite: it is installed, or the run fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage TITLE: starts the next stage, after saying how long the last one took;
# the run ends with the time of each.
timings=()
stage_end() {
    [[ -n ${stage_title:-} ]] || return 0
    timings+=("$(printf '%6d s  %s' $((SECONDS - stage_start)) "$stage_title")")
}
stage() {
    stage_end
    stage_title=$1 stage_start=$SECONDS
    echo "== $1"
}
summary() {
    stage_end
    echo "== time taken, by stage"
    printf '%s\n' "${timings[@]}"
    echo "$(printf '%6d s' "$SECONDS")  in all"
}
stage "installing what the tests need"

# What each suite needs, by name. Their Recommends are not installed: nothing
# here needs them (diffoscope-minimal's alone would bring some sixty packages,
# R among them), and a missing tool fails its suite rather than skipping it.
packages=(
    # the builds and the native, sanitizer and memcheck suites
    cmake make g++ libgtest-dev googletest libbenchmark-dev valgrind binutils util-linux procps
    # the failure texts in the user's language: a locale made by the tests, and
    # the C library's translations
    locales libc-l10n
    # the fuzzers, and the format and lint checks
    clang clang-format clang-tidy shellcheck
    # the Windows build, its suite under Wine on a virtual display, and the MSI
    g++-mingw-w64-x86-64 wine wine64 xvfb xauth x11-utils wixl msitools
    # the arm64 build and its suite under qemu-user
    g++-aarch64-linux-gnu qemu-user-static
    # the packages, as a user meets them
    dpkg lintian man-db mandoc manpages-dev bash-completion zsh fish tmux file unzip
    # reproducible, signed packages with their bill of materials
    python3 faketime strip-nondeterminism gnupg diffoscope-minimal zip osslsigncode openssl
)

# install PACKAGE...: installs those not installed yet, without their
# Recommends (as root; otherwise prints the line to run, and fails).
install() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$package")
    done
    ((${#missing[@]} > 0)) || return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]} && sudo makewhatis /usr/share/man" >&2
        exit 1
    fi
    [[ -n ${apt_updated:-} ]] || { apt-get update; apt_updated=yes; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
install "${packages[@]}"
# The bill of materials' validator runs on Node.js and npm: Debian's, unless
# the machine has them already.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    install nodejs npm
fi
# The fuzzers link the runtime of the clang that builds them, whichever
# version the distribution's clang is.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p' | head -n 1)
[[ -n $clang_major ]] || { echo "cannot tell clang's version" >&2; exit 1; }
install "libclang-rt-$clang_major-dev"
# mandoc checks the manual's cross-references against its own index of the
# system's manuals, which Debian does not keep.
if [[ ! -e /usr/share/man/mandoc.db && $(id -u) -eq 0 ]]; then
    makewhatis /usr/share/man
fi

stage "format and lint: clang-format, clang-tidy, shellcheck"
scripts/lint.sh

stage "native tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan

stage "fuzzing the join and the split"
cmake --preset fuzz -DRAVLO_FUZZ_SECONDS="${RAVLO_FUZZ_SECONDS:-30}"
cmake --build --preset fuzz -j "$(nproc)"
ctest --preset fuzz

stage "native, arm64 and Windows builds and tests (one start under memcheck), then the packages"
# The Windows executables and the MSI signed with a throwaway certificate,
# which the package checks verify.
tests/throwaway_certificate.sh build/test-signing
export RAVLO_AUTHENTICODE_PFX=$PWD/build/test-signing/authenticode.pfx
export RAVLO_AUTHENTICODE_CERTIFICATE=$PWD/build/test-signing/authenticode.pem
RAVLO_AUTHENTICODE_PASSWORD=$(cat build/test-signing/password)
export RAVLO_AUTHENTICODE_PASSWORD
cmake --preset release -DRAVLO_MEMCHECK=ON
scripts/package.sh

stage "the packages, as a user meets them"
tests/packages.sh

stage "the packages again, elsewhere and later: the same bytes, and a signed SHA256SUMS"
tests/reproducible.sh
summary
