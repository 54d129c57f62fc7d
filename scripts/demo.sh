#!/usr/bin/env bash
# Sets everything up, builds the library, installs it into a scratch prefix
# and runs the example host program against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release
scripts/install-check.sh
