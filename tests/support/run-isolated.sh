#!/bin/sh
# Runs one test executable in a throw-away home: fresh HOME and XDG folders,
# a private D-Bus session bus and an unlocked gnome-keyring Secret Service.
set -e
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-test.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export CORVANE_TEST_TMP="$work"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
if [ -n "$CORVANE_NO_KEYRING" ] || ! command -v dbus-run-session >/dev/null 2>&1; then
  "$@"
  exit $?
fi
exec dbus-run-session -- sh -c '
  if command -v gnome-keyring-daemon >/dev/null 2>&1; then
    printf "corvane-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  fi
  exec "$@"' corvane-test "$@"
