#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station. Without
# arguments it runs on the simulated card, in the operator window where there
# is a display and headless where there is none; any arguments go to
# orvanwatch instead (for example: --headless to use the real card).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
ninja -C build/release orvanwatch

if [ $# -eq 0 ]; then
  set -- --simulated-card
fi
exec build/release/station/console/orvanwatch "$@"
