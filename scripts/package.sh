#!/usr/bin/env bash
# Builds and tests ravlo for Linux (x86-64 and arm64) and for Windows, then
# writes the packages and their checksums into dist/: a .deb and a tarball for
# each Linux machine, the Windows zip and installer (MSI), and SHA256SUMS.
# The arm64 tests run under qemu-user, the Windows tests under Wine on a
# virtual X display.
#
# The packages are reproducible: the same commit gives the same bytes, in any
# folder and at any time. Every time in them is SOURCE_DATE_EPOCH (the last
# commit's time unless the caller sets it), and every archive lists its
# members in name order, owned by root.
#
# RAVLO_SIGNING_KEY, a GPG key id, signs SHA256SUMS (SHA256SUMS.asc).
# RAVLO_PACKAGE_ONLY=1 builds and packages without running the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
        { echo "Not a git checkout: set SOURCE_DATE_EPOCH." >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022

rm -rf dist
if [[ ${RAVLO_PACKAGE_ONLY:-} == 1 ]]; then
    for build in release:linux arm64:linux-arm64 windows:windows; do
        cmake --preset "${build%%:*}" >/dev/null
        cmake --build --preset "${build%%:*}" -j "$(nproc)"
        cpack --preset "${build#*:}"
    done
else
    cmake --workflow --preset linux-package
    cmake --workflow --preset linux-arm64-package
    xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
        cmake --workflow --preset windows-package
fi
rm -rf dist/_CPack_Packages

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# normalize_tree FOLDER: every file and folder dated SOURCE_DATE_EPOCH, with
# the usual modes
normalize_tree() {
    chmod -R u+rwX,go+rX,go-w "$1"
    find "$1" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
}

# A tarball made anew from its contents.
repack_tarball() {
    local tarball=$1 unpacked=$work/tarball
    rm -rf "$unpacked" && mkdir "$unpacked"
    tar -xzf "$tarball" -C "$unpacked"
    normalize_tree "$unpacked"
    (cd "$unpacked" && tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
        --mtime="@$SOURCE_DATE_EPOCH" -cf - -- *) | gzip -9 -n >"$tarball"
}

# A .deb made anew with dpkg-deb, which dates its members SOURCE_DATE_EPOCH,
# with Built-Using from the build that made it.
repack_deb() {
    local deb=$1 build=$2 unpacked=$work/deb
    rm -rf "$unpacked"
    dpkg-deb --raw-extract "$deb" "$unpacked"
    local built_using
    built_using=$(cat "$build/built-using")
    [[ -n $built_using ]] || { echo "$build names no Built-Using" >&2; exit 1; }
    sed -i "/^Description:/i Built-Using: $built_using" "$unpacked/DEBIAN/control"
    normalize_tree "$unpacked"
    dpkg-deb --root-owner-group -Zxz -z9 --build "$unpacked" "$deb" >/dev/null
}

for tarball in dist/*.tar.gz; do
    repack_tarball "$tarball"
done
repack_deb dist/ravlo_*_amd64.deb build/release
repack_deb dist/ravlo_*_arm64.deb build/arm64
# The zip's members dated SOURCE_DATE_EPOCH, in name order.
strip-nondeterminism --type zip dist/*.zip >/dev/null

# The installer holds what the zip holds.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
windows=ravlo-$version-windows-x86_64
unzip -q "dist/$windows.zip" -d "$work"
normalize_tree "$work/$windows"
packaging/msi.sh "$version" "$work/$windows" "dist/$windows.msi"

cd dist
sha256sum -- *.deb *.tar.gz *.zip *.msi > SHA256SUMS
if [[ -n ${RAVLO_SIGNING_KEY:-} ]]; then
    gpg --batch --yes --local-user "$RAVLO_SIGNING_KEY" --armor --detach-sign \
        --output SHA256SUMS.asc SHA256SUMS
    echo "SHA256SUMS is signed by $RAVLO_SIGNING_KEY: SHA256SUMS.asc"
else
    echo "SHA256SUMS is not signed: set RAVLO_SIGNING_KEY to a GPG key id to sign it."
fi
ls -l
