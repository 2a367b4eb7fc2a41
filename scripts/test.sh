#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the plain build, the
# address and undefined-behaviour sanitizer build, the thread sanitizer build
# for the threaded parts, and the libFuzzer targets for a short while.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

run_build() {  # folder, ctest arguments, cmake arguments...  (TARGETS=a regex limits what is built)
  local folder=$1 ctest_args=$2
  shift 2
  echo "=== $folder"
  # Every setting that matters is given each time, so that a folder set up
  # otherwise before (by hand or by an older script) is put right.
  cmake -S . -B "build/$folder" -G Ninja -DBUILD_TESTING=ON "$@" >/dev/null
  if [ -n "${TARGETS:-}" ]; then
    # shellcheck disable=SC2046
    ninja -C "build/$folder" $(ninja -C "build/$folder" -t targets all | grep -oE "^(${TARGETS}):" | tr -d :)
  else
    ninja -C "build/$folder"
  fi
  # shellcheck disable=SC2086
  ctest --test-dir "build/$folder" --output-on-failure --no-tests=error -j "$jobs" $ctest_args
}

# Installed under /usr, as the Debian packages are; its tests install into a
# scratch folder only.
run_build release "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
run_build asan "-LE fuzz" -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=address,undefined
run_build tsan "-LE fuzz -R (uplink|display|cardlib|e2e)" -DCMAKE_BUILD_TYPE=Debug -DORVAN_SANITIZE=thread
TARGETS="fuzz_[a-z_]+" CC=clang CXX=clang++ run_build fuzz "-L fuzz" -DCMAKE_BUILD_TYPE=Debug -DORVAN_FUZZ=ON
echo "All tests passed."
