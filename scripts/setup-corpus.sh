#!/usr/bin/env bash
# Fetches the third-party archives the tests read: libzip's regression
# archives (regress/*.zip, with libzip's LICENSE), taken from Debian's libzip
# source package and unpacked into build/deps/libzip-regress. A stamp there
# records the source package's version; a second run with the same version
# does nothing. Fails when the package yields no archive.
set -euo pipefail
cd "$(dirname "$0")/.."

dest=$PWD/build/deps/libzip-regress
stamp=$dest/.libzip-version
work=$PWD/build/deps/work/libzip

# xz-utils unpacks the upstream tarball; no dpkg-dev is needed for that.
SETUP_NAME=setup-corpus scripts/install-packages.sh xz-utils
scripts/enable-debian-sources.sh

source_version() {
    apt-cache showsrc libzip 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

version=$(source_version)
if [ -z "$version" ]; then
    # The lists may predate the deb-src entry.
    if [ "$(id -u)" -ne 0 ]; then sudo apt-get update -qq; else apt-get update -qq; fi
    version=$(source_version)
fi
[ -n "$version" ] || { echo "setup-corpus: apt knows no libzip source package" >&2; exit 1; }

if [ "$(cat "$stamp" 2>/dev/null)" = "$version" ] && compgen -G "$dest/*.zip" >/dev/null; then
    exit 0
fi

echo "setup-corpus: unpacking libzip $version's regression archives into $dest"
rm -rf "$work" "$dest"
mkdir -p "$work" "$dest"
# apt-get warns on every download it makes as root; its output is shown only
# when it fails.
if ! (cd "$work" && apt-get source --download-only "libzip=$version") >"$work.log" 2>&1; then
    cat "$work.log" >&2
    exit 1
fi
tarball=$(find "$work" -maxdepth 1 -name 'libzip_*.orig.tar.*' | head -n1)
[ -n "$tarball" ] || { echo "setup-corpus: the libzip source package holds no upstream tarball" >&2; exit 1; }
tar -xf "$tarball" -C "$work" --wildcards '*/regress/*.zip' '*/LICENSE'
find "$work" -path '*/regress/*.zip' -exec cp {} "$dest/" \;
cp "$(find "$work" -maxdepth 2 -name LICENSE | head -n1)" "$dest/LICENSE"
count=$(find "$dest" -maxdepth 1 -name '*.zip' | wc -l)
if [ "$count" -eq 0 ]; then
    echo "setup-corpus: libzip $version's source package gave no regression archive" >&2
    exit 1
fi
rm -rf "$work"
echo "$version" >"$stamp"
echo "setup-corpus: $count archives"
