#!/bin/sh
# Runs a test command in a new network namespace with its loopback up, so
# that everything the tests set up there (links, addresses, agents) stays
# inside it. Without the rights to make one, the tests run outside and skip.
# In its own mount namespace too, the command sees a hosts file with the
# test names below added (CORVANE_TEST_HOSTS=1 says so).
if [ "$(id -u)" = 0 ] && unshare -n -m true 2>/dev/null; then
  export CORVANE_TEST_NETNS=1
  hosts=$(mktemp "${TMPDIR:-/tmp}/corvane-hosts.XXXXXX")
  trap 'rm -f "$hosts"' EXIT INT TERM
  {
    cat /etc/hosts
    echo '::1 corvane-ipv6-only.test'
    echo '127.0.0.1 corvane-dual.test'
    echo '::1 corvane-dual.test'
  } >"$hosts"
  unshare -n -m sh -c '
    hosts=$1; shift
    ip link set lo up || exit 1
    if mount --bind "$hosts" /etc/hosts 2>/dev/null; then export CORVANE_TEST_HOSTS=1; fi
    exec "$@"' run-in-netns "$hosts" "$@"
  exit $?
fi
exec "$@"
