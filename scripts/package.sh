#!/usr/bin/env bash
# Builds and tests ravlo for Linux (x86-64 and arm64) and for Windows, then
# writes the packages and their checksums into dist/: a .deb and a tarball for
# each Linux machine, the Windows zip and installer (MSI), and SHA256SUMS. The arm64 tests run
# under qemu-user, the Windows tests under Wine on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -rf dist
cmake --workflow --preset linux-package
cmake --workflow --preset linux-arm64-package
xvfb-run --auto-servernum --server-args="-screen 0 1024x768x24" \
    cmake --workflow --preset windows-package
rm -rf dist/_CPack_Packages

# The installer holds what the zip holds.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
windows=ravlo-$version-windows-x86_64
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "dist/$windows.zip" -d "$unpacked"
packaging/msi.sh "$version" "$unpacked/$windows" "dist/$windows.msi"

cd dist
sha256sum -- *.deb *.tar.gz *.zip *.msi > SHA256SUMS
ls -l
