#!/bin/sh
# Installs the dependencies, builds Corvane and starts it.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build build -j "$(nproc)"
# The root helper and its polkit action, so the enabler's authentication
# prompt is Corvane's own (polkit matches the action by the installed path).
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO cmake --install build --component agent-helper
exec build/app/corvane "$@"
