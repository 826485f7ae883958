#!/bin/sh
# Installs everything Corvane needs to build, run and test on Debian 12.
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# The packages; apt-get runs only when one of them is missing, so a second
# run adds no time.
set -- \
  build-essential cmake ninja-build pkg-config git \
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qtkeychain-qt6-dev libxcb1-dev \
  libsnmp-dev libssl-dev snmp snmpd libsqlite3-dev libplist-dev libmicrohttpd-dev zlib1g-dev libkainjow-mustache-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  dbus dbus-x11 gnome-keyring \
  iproute2 nftables iputils-ping procps curl ca-certificates python3 \
  miniupnpd-nftables libcap2-bin xvfb xauth xdotool xfce4-panel xfwm4 x11-utils imagemagick tesseract-ocr \
  chromium wrk lighttpd pkexec polkitd

MISSING=""
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || MISSING="$MISSING $package"
done
if [ -n "$MISSING" ]; then
  echo "Installing:$MISSING"
  $SUDO apt-get update
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $MISSING
fi

# Unprivileged ICMP echo (latency monitors): allow datagram ICMP sockets for
# every group. Only as root; rewriting the drop-in with the same line is harmless.
if [ "$(id -u)" -eq 0 ]; then
  PING_CONF=/etc/sysctl.d/60-corvane-ping.conf
  PING_LINE="net.ipv4.ping_group_range = 0 2147483647"
  if [ "$(cat "$PING_CONF" 2>/dev/null)" != "$PING_LINE" ]; then
    printf '%s\n' "$PING_LINE" > "$PING_CONF"
  fi
  sysctl -q -w net.ipv4.ping_group_range="0 2147483647" || true
fi
