#!/usr/bin/env bash
# Names the libraries that a static link with COMPILER puts into ravlo, as
# this machine's packages hold them:
#   embedded.sh COMPILER notices      the third-party notices, as text
#   embedded.sh COMPILER built-using  the .deb's Built-Using field
#   embedded.sh COMPILER components   one line a library, fields separated by
#                                     tabs: source package, its version,
#                                     binary package, its version, licence
#                                     (SPDX), name, upstream URL; for the bill
#                                     of materials
# Each library is found where the compiler finds it, and named by the Debian
# source package and version that installed it.
set -euo pipefail
compiler=$1
mode=$2

if [[ $("$compiler" -dumpmachine) == *mingw32* ]]; then
    libraries=(libstdc++.a libgcc.a libgcc_eh.a libmingw32.a libmingwex.a libmsvcrt.a libpthread.a)
else
    libraries=(libc.a libstdc++.a libgcc.a libgcc_eh.a)
fi

# source_of LIBRARY: "binary-package source-package source-version version"
source_of() {
    local path package
    path=$(realpath "$("$compiler" -print-file-name="$1")")
    package=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1)
    [[ -n $package ]] || { echo "$1: no package holds $path" >&2; exit 1; }
    dpkg-query -W -f='${Package} ${source:Package} ${source:Version} ${Version}\n' "$package"
}

declare -A seen
sources=()
for library in "${libraries[@]}"; do
    read -r package source source_version version <<<"$(source_of "$library")"
    key="$source $source_version"
    if [[ -z ${seen[$key]:-} ]]; then
        seen[$key]="$package $version"
        sources+=("$key")
    fi
done

# licence_of SOURCE: the library's licence as an SPDX expression, its name and
# its upstream, tab-separated
licence_of() {
    case $1 in
        glibc | cross-toolchain-base)
            printf '%s\t%s\t%s\n' LGPL-2.1-or-later "The GNU C Library (glibc)" \
                https://www.gnu.org/software/libc/
            ;;
        gcc-*)
            printf '%s\t%s\t%s\n' "GPL-3.0-or-later WITH GCC-exception-3.1" \
                "The GNU C++ Library (libstdc++) and the GCC runtime library (libgcc)" \
                https://gcc.gnu.org/
            ;;
        mingw-w64)
            printf '%s\t%s\t%s\n' "ZPL-2.1 AND MIT AND BSD-3-Clause" \
                "The MinGW-w64 runtime (C runtime start-up and extensions, winpthreads)" \
                https://www.mingw-w64.org/
            ;;
        *)
            printf '%s\t%s\t%s\n' NOASSERTION "$1" "https://tracker.debian.org/pkg/$1"
            ;;
    esac
}

if [[ $mode == components ]]; then
    for key in "${sources[@]}"; do
        read -r source source_version <<<"$key"
        read -r package version <<<"${seen[$key]}"
        printf '%s\t%s\t%s\t%s\t%s\n' "$source" "$source_version" "$package" "$version" \
            "$(licence_of "$source")"
    done
    exit 0
fi

if [[ $mode == built-using ]]; then
    for key in "${sources[@]}"; do
        read -r source source_version <<<"$key"
        printf '%s (= %s)\n' "$source" "$source_version"
    done | LC_ALL=C sort | paste -sd, - | sed 's/,/, /g'
    exit 0
fi

cat <<'EOF'
Third-party notices

ravlo is linked statically: besides ravlo's own code (MIT licence, see
LICENSE), its executables contain parts of the libraries below, as Debian
packaged them on the machine that built this release. Each one's source is
named by its Debian source package and version; `apt-get source
<package>=<version>` fetches it, and https://sources.debian.org/src/<package>/<version>/
shows it.
EOF
for key in "${sources[@]}"; do
    read -r source source_version <<<"$key"
    read -r package version <<<"${seen[$key]}"
    IFS=$'\t' read -r spdx name upstream <<<"$(licence_of "$source")"
    echo
    case $source in
        glibc | cross-toolchain-base)
            cat <<EOF
$name $version
  Licence: GNU Lesser General Public License, version 2.1 or later
  ($spdx); some parts are under other free licences, listed in
  the source's LICENSES file. https://www.gnu.org/licenses/lgpl-2.1.html
EOF
            ;;
        gcc-*)
            cat <<EOF
$name, GCC $version
  Licence: GNU General Public License, version 3 or later, with the GCC
  Runtime Library Exception, version 3.1 ($spdx),
  which permits their use in ravlo under ravlo's own
  licence. https://www.gnu.org/licenses/gcc-exception-3.1.html
EOF
            ;;
        mingw-w64)
            cat <<EOF
$name $version
  Licence: the C runtime is under the Zope Public License 2.1 and in the
  public domain; winpthreads is under the MIT licence and the 3-clause BSD
  licence; the full texts are in the source's COPYING files.
EOF
            ;;
        *)
            cat <<EOF
$package $version
  Licence: see the Debian source package $source, version $source_version.
EOF
            continue
            ;;
    esac
    cat <<EOF
  Upstream: $upstream
  Source: Debian source package $source, version $source_version (binary
  package $package).
EOF
    if [[ $spdx == LGPL-* ]]; then
        cat <<EOF
  Relinking: the LGPL lets you use ravlo with a modified C library. ravlo's
  complete source for this version is available under the MIT licence;
  rebuild it against your library as README.md describes ("Build from
  source"), for example with your library's headers and libc.a first in the
  compiler's search path (--sysroot, or -isystem and -L), and ravlo links
  statically against it.
EOF
    fi
done
