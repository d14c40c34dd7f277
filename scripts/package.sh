#!/usr/bin/env bash
# Builds the Debian package korvel-qmt_VERSION_ARCH.deb in the build folder
# (default build/): configures the folder when it has never been configured,
# builds the three programs, and runs CPack. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEL_CORE_ONLY=OFF -DKORVEL_SANITIZE=OFF -DKORVEL_FUZZ=OFF >/dev/null
fi
cmake --build "$build" --target korvel-qmt korvel-qmt-cli korvel-unit-sim
rm -f "$build"/korvel-qmt_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || {
  cat "$build/cpack.log" >&2
  echo "package.sh: cpack failed" >&2
  exit 1
}
ls "$PWD/$build"/korvel-qmt_*.deb
