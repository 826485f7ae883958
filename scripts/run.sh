#!/bin/sh
# Installs the dependencies, builds Corvane and starts it.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
if [ -x build/app/corvane ]; then
  exec build/app/corvane "$@"
fi
echo "Corvane was built; the application target is not part of this build yet." >&2
