#!/usr/bin/env bash
# Builds the example host programs against an installed VelkArchive, through
# find_package and through pkg-config, runs them, and checks what the README's
# program wrote with the installed velkarc and with unzip:
#   scripts/run-examples.sh SCRATCH [PREFIX]
# With PREFIX, the package installed there (cmake --install --prefix) and its
# velkarc; the programs find the library through their RPATH. Without it, the
# system's own places alone (the Debian packages): the velkarc on the PATH,
# and the library through the loader's cache.
set -euo pipefail
scratch=$(realpath -m "$1")
prefix=${2:-}
cd "$(dirname "$0")/.."
rm -rf "$scratch"

cmake_args=()
link_args=()
if [ -n "$prefix" ]; then
    cmake_args=(-DCMAKE_PREFIX_PATH="$prefix")
    link_args=("-Wl,-rpath,$prefix/lib")
    export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
    velkarc=$prefix/bin/velkarc
    man_page=$prefix/share/man/man1/velkarc.1
else
    unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH
    velkarc=velkarc
    man_page=/usr/share/man/man1/velkarc.1
fi
read -ra pkgconfig_flags <<<"$(pkg-config --cflags --libs velkarchive)"

# Builds examples/EXAMPLE with CMake into SCRATCH/EXAMPLE/cmake, and its
# SOURCE by hand with pkg-config's flags into SCRATCH/EXAMPLE/pkg-config.
build_example() {
    local example=$1 source=$2
    local cmake_build=$scratch/$example/cmake pkgconfig_build=$scratch/$example/pkg-config
    cmake -S "examples/$example" -B "$cmake_build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}" >/dev/null
    cmake --build "$cmake_build" >/dev/null
    if [ -z "$prefix" ]; then
        local found
        found=$(sed -n 's/^VelkArchive_DIR:PATH=//p' "$cmake_build/CMakeCache.txt")
        case $found in
            /usr/lib/*) ;;
            *) echo "run-examples: $example found VelkArchive in '$found', not in the system's place" >&2
               exit 1 ;;
        esac
    fi
    mkdir -p "$pkgconfig_build"
    c++ "examples/$example/$source" -o "$pkgconfig_build/$example" "${pkgconfig_flags[@]}" "${link_args[@]}"
}

# The README's host program; each build's run writes example.zip in its folder.
build_example readme_host main.cpp
for way in cmake pkg-config; do
    (cd "$scratch/readme_host/$way" && ./readme_host >/dev/null)
done
"$velkarc" test "$scratch/readme_host/cmake/example.zip" >/dev/null
unzip -tq "$scratch/readme_host/pkg-config/example.zip" >/dev/null

# The other host program works in the folder it is given.
build_example host_program host_program.cpp
for way in cmake pkg-config; do
    "$scratch/host_program/$way/host_program" "$scratch/host_program/$way" >/dev/null
done

# The manual page, installed with velkarc, renders without a warning.
warnings=$(groff -man -ww -z "$man_page" 2>&1)
if [ -n "$warnings" ]; then
    echo "run-examples: $man_page: $warnings" >&2
    exit 1
fi
