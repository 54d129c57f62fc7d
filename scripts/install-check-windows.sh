#!/usr/bin/env bash
# The Windows build as hosts meet it: makes the Windows archive
# (scripts/package-windows.sh), unpacks it, checks that the DLL, velkarc and
# the host programs import no DLL but Windows' own, builds the example host
# programs against the unpacked archive with the same toolchain (through
# find_package and through pkg-config) and runs them under Wine, told to use
# no builtin copy of a library that Windows does not have; then checks archives both
# ways: those that the Windows programs wrote are read on Linux by unzip,
# 7-Zip and Python's zipfile with the same names and bytes, and one that
# Python wrote is read back by the Windows velkarc, whose extraction follows
# Windows' name rules.
set -euo pipefail
cd "$(dirname "$0")/.."

scratch=$PWD/build/install-check-windows
toolchain=$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake
run=$PWD/cmake/toolchains/wine-emulator.sh
fail() {
    echo "install-check-windows: $*" >&2
    exit 1
}
rm -rf "$scratch"
mkdir -p "$scratch"

# The archive holds what a host needs, in one folder.
package_zip=$(scripts/package-windows.sh "$scratch/package")
unzip -q "$package_zip" -d "$scratch/unpacked"
prefix=$scratch/unpacked/$(basename "$package_zip" .zip)
for file in bin/VelkArchive.dll bin/velkarc.exe lib/libVelkArchive.dll.a include/Velk/Serialization/ZipPackage.h \
    lib/cmake/VelkArchive/VelkArchiveConfig.cmake lib/pkgconfig/velkarchive.pc README.md; do
    [ -f "$prefix/$file" ] || fail "$(basename "$package_zip") holds no $file"
done

# Wine brings builtin copies of some libraries that Windows does not have
# (zlib1.dll among them). The host programs run with those turned off, so
# that one needing such a library fails here as it would on Windows; a
# program that imports zlib1.dll shows that the setting holds. (velkarc runs
# with Wine's defaults: it needs shell32, and Wine's own user32 beneath it
# uses Wine's zlib1. What velkarc itself imports is checked below.)
host_run() { # <program.exe> [arguments...]
    WINEDLLOVERRIDES="mscoree,mshtml,zlib1,libdeflate,libstdc++-6,libgcc_s_seh-1,libwinpthread-1=" "$run" "$@"
}
mkdir -p "$scratch/needs-zlib"
printf '#include <zlib.h>\nint main(void) { return zlibVersion()[0] == 0; }\n' >"$scratch/needs-zlib/main.c"
x86_64-w64-mingw32-gcc-posix "$scratch/needs-zlib/main.c" -o "$scratch/needs-zlib/needs-zlib.exe" -lz
"$run" "$scratch/needs-zlib/needs-zlib.exe" || fail "a program that imports zlib1.dll did not run under Wine's defaults"
if host_run "$scratch/needs-zlib/needs-zlib.exe" 2>/dev/null; then
    fail "a program that imports zlib1.dll ran with Wine's copy turned off"
fi

# What the library, the tool and the host programs may import: Windows' own
# DLLs, and the programs VelkArchive.dll.
windows_dlls=" kernel32.dll msvcrt.dll advapi32.dll shell32.dll user32.dll ntdll.dll bcrypt.dll "
check_imports() { # <binary>...
    local binary dll imports
    for binary in "$@"; do
        imports=$(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\tDLL Name: //p')
        [ -n "$imports" ] || fail "objdump lists no imports of $binary"
        for dll in $imports; do
            case "$windows_dlls velkarchive.dll " in
            *" ${dll,,} "*) ;;
            *) fail "$(basename "$binary") imports $dll, which Windows does not have" ;;
            esac
        done
    done
}
if (check_imports "$scratch/needs-zlib/needs-zlib.exe") 2>/dev/null; then
    fail "the import check let zlib1.dll pass"
fi
check_imports "$prefix/bin/VelkArchive.dll" "$prefix/bin/velkarc.exe"

# A Windows program finds its DLLs beside it, so the host's folder gets a copy.
host_build() { # <source dir> <build dir>
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$2" >/dev/null
    cp "$prefix/bin/VelkArchive.dll" "$2/"
    check_imports "$2"/*.exe
}
host_build examples/readme_host "$scratch/readme-host"
host_build examples/host_program "$scratch/host-program"
(cd "$scratch/readme-host" && host_run ./readme_host.exe >/dev/null)
host_run "$scratch/host-program/host_program.exe" "$scratch/host-program" >/dev/null

mkdir -p "$scratch/readme-host-pkgconfig"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 examples/readme_host/main.cpp \
    -o "$scratch/readme-host-pkgconfig/readme_host.exe" \
    $(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs velkarchive) -static-libgcc -static-libstdc++
cp "$prefix/bin/VelkArchive.dll" "$scratch/readme-host-pkgconfig/"
check_imports "$scratch/readme-host-pkgconfig/readme_host.exe"
(cd "$scratch/readme-host-pkgconfig" && host_run ./readme_host.exe >/dev/null)

# Clang links it too, for the MinGW-w64 target with MinGW-w64 GCC's
# libstdc++ (the C++ interface passes std::string and std::function).
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
mkdir -p "$scratch/readme-host-clang"
clang++ --target=x86_64-w64-mingw32 -std=c++20 -O2 -nostdinc++ \
    -isystem "$gcc_dir/include/c++" -isystem "$gcc_dir/include/c++/x86_64-w64-mingw32" \
    examples/readme_host/main.cpp -o "$scratch/readme-host-clang/readme_host.exe" \
    $(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs velkarchive) -L"$gcc_dir" \
    -static-libgcc -static-libstdc++
cp "$prefix/bin/VelkArchive.dll" "$scratch/readme-host-clang/"
check_imports "$scratch/readme-host-clang/readme_host.exe"
(cd "$scratch/readme-host-clang" && host_run ./readme_host.exe >/dev/null)

# Written on Windows, read on Linux.
velkarc=("$run" "$prefix/bin/velkarc.exe")
for archive in "$scratch"/readme-host*/example.zip; do
    unzip -tq "$archive" >/dev/null
    7z t "$archive" >/dev/null
    python3 -c 'import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).testzip() is None' "$archive"
done
mkdir -p "$scratch/tree/déjà" "$scratch/tree/sub"
printf 'first part\n' >"$scratch/tree/sub/one.txt"
printf '\360\220\220\200 deseret\n' >"$scratch/tree/déjà/café.txt"
(cd "$scratch" && "${velkarc[@]}" create windows-made.zip tree >/dev/null)
python3 - "$scratch/windows-made.zip" "$scratch/tree" <<'PY'
import os, sys, zipfile
archive, tree = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive) as z:
    assert z.testzip() is None
    files = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
expected = {}
for folder, _, names in os.walk(tree):
    for name in names:
        path = os.path.join(folder, name)
        expected["tree/" + os.path.relpath(path, tree).replace(os.sep, "/")] = open(path, "rb").read()
assert files == expected, (sorted(files), sorted(expected))
PY
unzip -tq "$scratch/windows-made.zip" >/dev/null
7z t "$scratch/windows-made.zip" >/dev/null

# Written on Linux, read on Windows: the same names and bytes.
python3 - "$scratch/linux-made.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("docs/r\u00e9sum\u00e9.txt", "r\u00e9sum\u00e9 bytes")
    z.writestr("\U00010400/\u4e2d\u6587.bin", bytes(range(256)) * 40)
PY
"${velkarc[@]}" test "$scratch/linux-made.zip" >/dev/null
listing=$("${velkarc[@]}" cat "$scratch/linux-made.zip" "docs/résumé.txt")
[ "$listing" = "résumé bytes" ] || fail "wrong bytes: $listing"
"${velkarc[@]}" cat "$scratch/linux-made.zip" "𐐀/中文.bin" >"$scratch/from-windows.bin"
python3 -c 'import sys; assert open(sys.argv[1], "rb").read() == bytes(range(256)) * 40' "$scratch/from-windows.bin"
# Extraction under Windows' name rules: what Windows would take for a drive,
# a stream or a device, and a trailing dot, is refused (exit status 1); the
# rest is written, and nothing lands outside the target folder.
python3 - "$scratch/names.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["ok.txt", "C:x", "CON", "nul.txt", "a.txt:stream", "trail.", "sub/AUX.c", "sub/fine.c"]:
        z.writestr(name, "bytes of " + name)
PY
status=0
(cd "$scratch" && "${velkarc[@]}" extract names.zip out >/dev/null 2>"$scratch/refusals.txt") || status=$?
[ "$status" -eq 1 ] || fail "extract gave status $status"
[ "$(grep -c refused "$scratch/refusals.txt")" -eq 6 ] || { cat "$scratch/refusals.txt" >&2; exit 1; }
[ "$(cd "$scratch/out" && find . -type f | sort | tr '\n' ' ')" = "./ok.txt ./sub/fine.c " ] ||
    { echo "install-check-windows: extracted $(cd "$scratch/out" && find . | tr '\n' ' ')" >&2; exit 1; }
# An entry that fails (a wrong CRC-32) leaves the user's file as it was and
# no temporary file; -n keeps it from a sound entry too, which replaces it
# otherwise.
mkdir -p "$scratch/replace/mine"
printf 'my data\n' >"$scratch/replace/mine/important.txt"
python3 - "$scratch/replace/good.zip" "$scratch/replace/bad.zip" <<'PY'
import sys, zipfile
for path in sys.argv[1:]:
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("important.txt", "archive data\n")
data = bytearray(open(sys.argv[2], "rb").read())
for signature, crc_at in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
    data[data.index(signature) + crc_at] ^= 1
open(sys.argv[2], "wb").write(data)
PY
replaced() { # <expected status> <expected content> <extract arguments...>
    local expected=$1 content=$2 status=0
    shift 2
    (cd "$scratch/replace" && "${velkarc[@]}" extract "$@" mine >/dev/null 2>errors.txt) || status=$?
    [ "$status" -eq "$expected" ] && [ "$(cat "$scratch/replace/mine/important.txt")" = "$content" ] &&
        [ "$(ls -A "$scratch/replace/mine")" = important.txt ] ||
        { echo "install-check-windows: extract $* gave status $status, left $(ls -A "$scratch/replace/mine")" >&2
          cat "$scratch/replace/errors.txt" >&2; exit 1; }
}
replaced 1 "my data" bad.zip
grep -q "CRC-32" "$scratch/replace/errors.txt" || { cat "$scratch/replace/errors.txt" >&2; exit 1; }
replaced 0 "my data" -n good.zip
replaced 0 "archive data" good.zip
[ "$(ls "$scratch")" = "$(printf '%s\n' from-windows.bin host-program linux-made.zip names.zip needs-zlib out package readme-host readme-host-clang readme-host-pkgconfig refusals.txt replace tree unpacked windows-made.zip)" ] ||
    { echo "install-check-windows: unexpected files beside the archive: $(ls "$scratch" | tr '\n' ' ')" >&2; exit 1; }

echo "install-check-windows: $(basename "$package_zip") holds the DLL, velkarc and the development files;" \
    "they and the host programs import only Windows' own DLLs; the host programs build (GCC and Clang) and run against" \
    "the unpacked archive under Wine without its builtin libraries; archives pass between the Windows build and unzip, 7-Zip and Python's zipfile both ways"
