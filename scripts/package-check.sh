#!/usr/bin/env bash
# Installs the Debian packages of build/packages (scripts/package-deb.sh)
# into the system with apt-get, builds and runs the example host programs
# against them through find_package and pkg-config, and runs the velkarc on
# the PATH (scripts/run-examples.sh). Then removes them again, and whatever
# their installation brought in, also when a step failed, and checks that the
# system is as it was: the same packages, none of their files left, and no
# library of ours in the loader's cache that was not there before. Uses sudo
# when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(libvelkarchive0 libvelkarchive-dev velkarc)
debs=()
for package in "${packages[@]}"; do
    deb=$(compgen -G "build/packages/${package}_*.deb" || true)
    if [ -z "$deb" ]; then
        echo "package-check: no $package in build/packages; run scripts/package-deb.sh" >&2
        exit 1
    fi
    debs+=("$PWD/$deb")
    # Removing at the end what was there before would change the system.
    case $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true) in
        "" | not-installed) ;;
        *) echo "package-check: $package is on this system already; remove it first" >&2
           exit 1 ;;
    esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
scratch=build/package-check
rm -rf "$scratch"
mkdir -p "$scratch"

installed_packages() {
    dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture} ${Version}\n' | sed -n 's/^installed //p' | sort
}
our_cache_entries() {
    /sbin/ldconfig -p | grep libVelkArchive || true
}
installed_packages >"$scratch/packages-before"
our_cache_entries >"$scratch/cache-before"

# Removes what the installation added, then compares with the state before.
remove_and_compare() {
    local status=$?
    trap - EXIT
    if [ -s "$scratch/added" ]; then
        mapfile -t added <"$scratch/added"
        $sudo dpkg --purge "${added[@]}" >/dev/null
    fi
    installed_packages >"$scratch/packages-after"
    our_cache_entries >"$scratch/cache-after"
    if ! diff "$scratch/packages-before" "$scratch/packages-after"; then
        echo "package-check: the installed packages differ from before (< before, > after)" >&2
        status=1
    fi
    if ! diff "$scratch/cache-before" "$scratch/cache-after"; then
        echo "package-check: the loader's cache differs from before (< before, > after)" >&2
        status=1
    fi
    if [ -s "$scratch/files" ]; then
        while IFS= read -r file; do
            if [ -e "$file" ] || [ -L "$file" ]; then
                echo "package-check: $file is left after the removal" >&2
                status=1
            fi
        done <"$scratch/files"
    fi
    exit "$status"
}
trap remove_and_compare EXIT
trap 'exit 130' INT TERM

$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${debs[@]}" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log" >&2; exit 1; }
# Ours and any dependency apt brought in, to remove again.
installed_packages >"$scratch/packages-installed"
comm -13 "$scratch/packages-before" "$scratch/packages-installed" | cut -d' ' -f1 >"$scratch/added"
for package in "${packages[@]}"; do
    dpkg-query -L "$package" | while IFS= read -r path; do
        [ -d "$path" ] || echo "$path"
    done
done >"$scratch/files"

# The loader finds the package's library through its cache alone.
library=$(grep '/libVelkArchive\.so\.0\.' "$scratch/files")
if ! /sbin/ldconfig -p | sed -n 's/^\s*libVelkArchive\.so\.0 .*=> //p' | xargs -r realpath | grep -qx "$library"; then
    echo "package-check: the loader's cache does not lead libVelkArchive.so.0 to $library" >&2
    exit 1
fi
if [ "$(command -v velkarc)" != /usr/bin/velkarc ]; then
    echo "package-check: the velkarc on the PATH is '$(command -v velkarc)', not the package's" >&2
    exit 1
fi
velkarc --version >/dev/null
scripts/run-examples.sh "$scratch/examples"
echo "package-check: ${packages[*]} installed, used by the example host programs, and removed again"
