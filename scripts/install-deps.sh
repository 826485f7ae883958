#!/bin/sh
# Installs everything Corvane needs to build, run and test on Debian 12.
set -e
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-svg-plugins qtkeychain-qt6-dev \
  libsnmp-dev snmp snmpd libsqlite3-dev libplist-dev libmicrohttpd-dev libkainjow-mustache-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  dbus dbus-x11 gnome-keyring \
  iproute2 nftables iputils-ping procps curl ca-certificates \
  miniupnpd-nftables libcap2-bin xvfb xauth imagemagick \
  chromium wrk
