#!/bin/sh
# Runs a test command in a new network namespace with its loopback up, so
# that everything the tests set up there (links, addresses, agents) stays
# inside it. Without the rights to make one, the tests run outside and skip.
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  export CORVANE_TEST_NETNS=1
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' run-in-netns "$@"
fi
exec "$@"
