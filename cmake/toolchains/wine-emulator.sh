#!/usr/bin/env bash
# Runs a Windows console program under Wine, quietly and without a display:
# wine-emulator.sh <program.exe> [arguments...]
# The Wine prefix is build/wine-prefix unless WINEPREFIX names another.
set -euo pipefail

wine=/usr/lib/wine/wine64
: "${WINEPREFIX:=$(cd "$(dirname "$0")/../.." && pwd)/build/wine-prefix}"
export WINEPREFIX
# No debug channels on stderr, no offer to install Mono or Gecko, no window.
export WINEDEBUG=${WINEDEBUG:--all}
# The session's boot always runs with these; the program with the caller's
# WINEDLLOVERRIDES when it gives one (a boot that may not use Wine's own
# libraries fails, and the program with it).
boot_overrides=mscoree,mshtml=
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-$boot_overrides}
unset DISPLAY WAYLAND_DISPLAY

# The first program of a Wine session starts Wine's own background processes,
# which inherit its stdout and stderr and keep them open as long as the
# session lasts; CTest waits for them to close. So the session is started
# here, detached from the caller's output: the server, kept for 30 s after its
# last program ends so that the next test finds it, and the boot that makes
# the prefix on first use. The lock keeps programs started in parallel from
# racing to create the prefix or from running before the boot has finished;
# the processes started under it must not inherit (and so hold) the lock.
mkdir -p "$WINEPREFIX"
(
    flock 9
    started=0
    /usr/lib/wine/wineserver64 --persistent=30 </dev/null >/dev/null 2>&1 9>&- || started=$?
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        WINEDLLOVERRIDES=$boot_overrides "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-
    elif [ "$started" -eq 0 ]; then
        WINEDLLOVERRIDES=$boot_overrides "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$WINEPREFIX.lock"

# The C runtime writes text-mode line ends (CR LF) to a pipe. GoogleTest's
# test list is parsed by CMake, which expects LF, so it is passed on without CR.
for arg in "$@"; do
    if [ "$arg" = --gtest_list_tests ]; then
        "$wine" "$@" | tr -d '\r'
        exit
    fi
done
exec "$wine" "$@"
