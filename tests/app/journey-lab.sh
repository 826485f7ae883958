#!/bin/sh
# The small network of the first-day journey test, made of namespaces of its
# own (needs root):
#   P-app   this machine: 10.128.1.2/24 on its line to the router, default
#           route via the router; names of the default Internet endpoints
#           resolve (its /etc/netns hosts file) to the far-end namespaces,
#           and its resolver asks only loopback
#   P-rtr   the router: LAN eth0 10.128.1.1/24 with miniupnpd and an snmpd
#           (SNMPv3 user only), WAN ${T}w 100.64.2.1/30 to the provider (a
#           shared address, not a private one, as behind a carrier NAT)
#   P-isp   the provider: 100.64.2.2/30, forwards to the far ends
#   P-e1..3 the far ends standing in for the Internet endpoints,
#           10.128.1N.2/30 behind the provider (N = 1, 2, 3)
# Usage: journey-lab.sh up PREFIX WORKDIR SNMPUSER AUTHPASS PRIVPASS | down PREFIX
set -eu
cmd=$1
P=$2
. "$(dirname "$0")/../support/lab-common.sh"
all="app rtr isp e1 e2 e3"

if [ "$cmd" = down ]; then
  lab_down $all
  exit 0
fi

W=$3
USER=$4
AUTH=$5
PRIV=$6
mkdir -p "$W"
lab_namespaces $all

# This machine and its router.
ip link add "${T}a" netns "$P-app" type veth peer name eth0 netns "$P-rtr"
ns app "ip addr add 10.128.1.2/24 dev ${T}a && ip link set ${T}a up && ip route add default via 10.128.1.1"
ns app "sysctl -qw net.ipv4.ping_group_range='0 2147483647'"
ns rtr "ip addr add 10.128.1.1/24 dev eth0 && ip link set eth0 up && sysctl -qw net.ipv4.ip_forward=1"

# The router's WAN side and the provider.
ip link add "${T}w" netns "$P-rtr" type veth peer name eth0 netns "$P-isp"
ns rtr "ip addr add 100.64.2.1/30 dev ${T}w && ip link set ${T}w up && ip route add default via 100.64.2.2"
ns isp "ip addr add 100.64.2.2/30 dev eth0 && ip link set eth0 up && sysctl -qw net.ipv4.ip_forward=1"
ns isp "ip route add 10.128.1.0/24 via 100.64.2.1"

# The far ends.
for i in 1 2 3; do
  ip link add "${T}e$i" netns "$P-isp" type veth peer name eth0 netns "$P-e$i"
  ns isp "ip addr add 10.128.1$i.1/30 dev ${T}e$i && ip link set ${T}e$i up"
  ns "e$i" "ip addr add 10.128.1$i.2/30 dev eth0 && ip link set eth0 up && ip route add default via 10.128.1$i.1"
done

# Name resolution inside this machine's namespace: the far ends, and only loopback asked.
lab_endpoint_names 10.128.11.2 10.128.12.2 10.128.13.2 127.0.0.1

# The router's agent: an SNMPv3 user only, on the LAN address.
mkdir -p "$W/snmpd"
cat > "$W/snmpd/snmpd.conf" <<CONF
sysDescr Corvane journey router
sysName journey-router
createUser $USER SHA "$AUTH" AES "$PRIV"
rouser $USER priv
CONF
lab_snmpd rtr "$W/snmpd" udp:10.128.1.1:161

lab_miniupnpd rtr "${T}w" eth0 "Journey Router" 4d696e69-5550-6e50-4a72-6e7928000001 10.128.1.0/24
