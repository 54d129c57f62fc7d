#!/usr/bin/env bash
# Adds Debian's source-package entries (deb-src) beside its binary ones, so
# that apt can fetch the source packages the setup builds from or takes test
# data out of; does nothing when some source entry is configured already.
# Debian 12 keeps its entries in deb822 form in debian.sources, older
# installations in the one-line form of sources.list. Refreshes apt's lists
# when it added an entry. Uses sudo when not run as root.
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

deb822=/etc/apt/sources.list.d/debian.sources
oneline=/etc/apt/sources.list
if grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' \
    "$oneline" /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
    exit 0
fi
if [ -f "$deb822" ] && grep -qE '^Types:[[:space:]]*deb[[:space:]]*$' "$deb822"; then
    echo "setup: adding deb-src to $deb822, so that apt can fetch Debian source packages"
    $sudo sed -i -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb deb-src/' "$deb822"
elif [ -f "$oneline" ] && grep -qE '^deb[[:space:]].*debian' "$oneline"; then
    echo "setup: adding deb-src lines to $oneline, so that apt can fetch Debian source packages"
    grep -E '^deb[[:space:]].*debian' "$oneline" | sed 's/^deb/deb-src/' | $sudo tee -a "$oneline" >/dev/null
else
    echo "setup: no Debian entry found in apt's sources to add deb-src beside" >&2
    exit 1
fi
$sudo apt-get update -qq
