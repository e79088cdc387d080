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
# RAVLO_AUTHENTICODE_PFX, a PKCS#12 file with a code-signing certificate and
# its key, signs ravlo.exe, ravlow.exe (in the zip and the MSI) and the MSI
# with Authenticode; RAVLO_AUTHENTICODE_PASSWORD is its password (read from
# the environment, never put on a command line), and
# RAVLO_AUTHENTICODE_TIMESTAMP_URL an RFC 3161 time-stamp server. Without a
# server, the signing time is SOURCE_DATE_EPOCH, so the same certificate
# gives the same bytes.
# The bill of materials, ravlo-VERSION.cdx.json (CycloneDX), names every
# package with its SHA-256 and, for each executable, the libraries it embeds;
# RAVLO_SOURCE_COMMIT names the commit (the checkout's HEAD unless set).
# RAVLO_PACKAGE_ONLY=1 builds and packages without running the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) ||
        { echo "Not a git checkout: set SOURCE_DATE_EPOCH." >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
if [[ -z ${RAVLO_SOURCE_COMMIT:-} ]]; then
    RAVLO_SOURCE_COMMIT=$(git rev-parse HEAD) ||
        { echo "Not a git checkout: set RAVLO_SOURCE_COMMIT." >&2; exit 1; }
fi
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
    # Each workflow builds, tests and packages one system; how long each took
    # is said at its end.
    for workflow in linux-package linux-arm64-package windows-package; do
        started=$SECONDS
        if [[ $workflow == windows-package ]]; then
            xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
                cmake --workflow --preset "$workflow"
        else
            cmake --workflow --preset "$workflow"
        fi
        echo "-- $workflow: $((SECONDS - started)) s"
    done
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

# authenticode FILE...: signs each FILE in place, when a certificate is given
password_file=$work/authenticode-password
authenticode() {
    [[ -n ${RAVLO_AUTHENTICODE_PFX:-} ]] || return 0
    if [[ ! -e $password_file ]]; then
        (umask 077 && printf '%s' "${RAVLO_AUTHENTICODE_PASSWORD:-}" >"$password_file")
    fi
    local when=(-time "$SOURCE_DATE_EPOCH") file
    if [[ -n ${RAVLO_AUTHENTICODE_TIMESTAMP_URL:-} ]]; then
        when=(-ts "$RAVLO_AUTHENTICODE_TIMESTAMP_URL")
    fi
    for file in "$@"; do
        osslsigncode sign -pkcs12 "$RAVLO_AUTHENTICODE_PFX" -readpass "$password_file" \
            -h sha256 -n ravlo "${when[@]}" -in "$file" -out "$file.signed" >/dev/null
        mv "$file.signed" "$file"
    done
}

# The Windows executables, signed, in the zip (its members in name order,
# dated SOURCE_DATE_EPOCH), and the installer made of the same files.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
windows=ravlo-$version-windows-x86_64
unzip -q "dist/$windows.zip" -d "$work"
authenticode "$work/$windows/ravlo.exe" "$work/$windows/ravlow.exe"
normalize_tree "$work/$windows"
rm "dist/$windows.zip"
(cd "$work" && find "$windows" | LC_ALL=C sort | zip -q -X -9 -@ "$OLDPWD/dist/$windows.zip")
strip-nondeterminism --type zip "dist/$windows.zip" >/dev/null
packaging/msi.sh "$version" "$work/$windows" "dist/$windows.msi"
authenticode "dist/$windows.msi"
if [[ -n ${RAVLO_AUTHENTICODE_PFX:-} ]]; then
    echo "ravlo.exe, ravlow.exe and the MSI are signed with $RAVLO_AUTHENTICODE_PFX."
else
    echo "Nothing is signed with Authenticode: set RAVLO_AUTHENTICODE_PFX (and" \
        "RAVLO_AUTHENTICODE_PASSWORD) to sign ravlo.exe, ravlow.exe and the MSI."
fi

# The bill of materials: each package, and what each executable embeds.
packaging/bom.py "$version" "$RAVLO_SOURCE_COMMIT" "$SOURCE_DATE_EPOCH" dist \
    "ravlo (Linux x86-64)=build/release/embedded-components=ravlo_${version}_amd64.deb,ravlo-$version-linux-x86_64.tar.gz" \
    "ravlo (Linux aarch64)=build/arm64/embedded-components=ravlo_${version}_arm64.deb,ravlo-$version-linux-aarch64.tar.gz" \
    "ravlo.exe=build/windows/embedded-components=$windows.zip,$windows.msi" \
    "ravlow.exe=build/windows/embedded-components=$windows.zip,$windows.msi" \
    >"$work/bom.json"
mv "$work/bom.json" "dist/ravlo-$version.cdx.json"

cd dist
sha256sum -- *.deb *.tar.gz *.zip *.msi *.cdx.json > SHA256SUMS
if [[ -n ${RAVLO_SIGNING_KEY:-} ]]; then
    gpg --batch --yes --local-user "$RAVLO_SIGNING_KEY" --armor --detach-sign \
        --output SHA256SUMS.asc SHA256SUMS
    echo "SHA256SUMS is signed by $RAVLO_SIGNING_KEY: SHA256SUMS.asc"
else
    echo "SHA256SUMS is not signed: set RAVLO_SIGNING_KEY to a GPG key id to sign it."
fi
ls -l
