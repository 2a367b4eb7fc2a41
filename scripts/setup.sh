#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          libpciaccess-dev clang libclang-rt-14-dev qt6-base-dev)
# Service readiness and watchdog (sd_notify); systemd-analyze for the unit's test.
packages+=(libsystemd-dev systemd)
# Man pages: scdoc turns their sources into roff, man-db renders them in a test.
packages+=(scdoc man-db groff-base)
# Desktop icons: the bolt's SVG drawn into PNG sizes at build time.
packages+=(librsvg2-bin)
# Debian packages: cpack's DEB generator takes dependencies from dpkg-shlibdeps.
packages+=(dpkg-dev file)
# Checks the installed desktop entries.
packages+=(desktop-file-utils)
# The status page: its web server, JSON, chart library, and the browser its test drives.
packages+=(libmicrohttpd-dev nlohmann-json3-dev libjs-dygraphs chromium)
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
    { "${sudo_cmd[@]}" apt-get update && "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; }
fi
