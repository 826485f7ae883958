#!/bin/sh
# Installs the dependencies, builds Corvane and starts it.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
exec build/app/corvane "$@"
