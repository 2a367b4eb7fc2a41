#!/usr/bin/env bash
# Installs what is missing, builds, and starts the station. Without
# arguments it runs on the simulated card, in the operator window where there
# is a display and headless where there is none; any arguments go to
# orvanwatch instead (for example: --headless to use the real card).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# A build folder of its own, so that this never changes the settings of the
# test builds (build/release and the others of scripts/test.sh).
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
ninja -C build/run orvanwatch

if [ $# -eq 0 ]; then
  set -- --simulated-card
fi
exec build/run/station/console/orvanwatch "$@"
