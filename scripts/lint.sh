#!/usr/bin/env bash
# The code's shape, checked: clang-format (.clang-format) on every C++ file,
# clang-tidy (.clang-tidy) on every C++ file that a build compiles, the
# Windows ones through MinGW-w64's headers, and shellcheck on every shell
# script. Any finding fails. Run from scripts/test.sh, or alone.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "== shellcheck"
git ls-files -z '*.sh' .ci/run packaging/ravlo.bash-completion | xargs -0 shellcheck

echo "== clang-tidy"
# Every target that compiles C++ here: ravlo, its tests, the benchmarks and
# the fuzzers for Linux; ravlo.exe, its tests and benchmarks for Windows.
cmake -S . -B build/lint -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DRAVLO_BUILD_BENCHMARKS=ON -DRAVLO_BUILD_FUZZERS=ON -DRAVLO_STATIC=OFF >/dev/null
cmake -S . -B build/lint-windows --toolchain cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DRAVLO_BUILD_BENCHMARKS=ON --no-warn-unused-cli >/dev/null
# sources BUILD: this project's files that BUILD compiles
sources() {
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$1/compile_commands.json" |
        grep -E "^$PWD/(src|tests|bench|fuzz)/" | sort -u
}
# clang-tidy counts the warnings it suppressed in system headers on standard
# error; its findings go to standard output.
quiet_counts() { grep -v '^[0-9]* warnings\{0,1\} generated\.$' >&2 || true; }
sources build/lint | xargs -P "$(nproc)" -n 4 clang-tidy -p build/lint --quiet 2> >(quiet_counts)
# clang as MinGW-w64's compiler, with MinGW-w64's C++ library and headers.
mingw_includes=()
while read -r folder; do
    mingw_includes+=("--extra-arg=-isystem$folder")
done < <(echo | x86_64-w64-mingw32-g++-posix -E -x c++ - -v 2>&1 |
    sed -n '/^#include <...> search starts here:/,/^End of search list/p' |
    sed -n 's/^ //p' | grep -E 'c\+\+|mingw32/include$')
sources build/lint-windows | xargs -P "$(nproc)" -n 4 clang-tidy -p build/lint-windows --quiet \
    --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++ "${mingw_includes[@]}" \
    2> >(quiet_counts)
echo "The code is formatted, and clang-tidy and shellcheck find nothing."
