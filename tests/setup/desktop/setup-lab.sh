#!/bin/sh
# The networks the setup's desktop test starts the program in, made of
# namespaces of its own (needs root):
#   gateway   P-app  the program: eth0 10.124.1.2/24, default route via the router
#             P-gw   the router: miniupnpd on its LAN side 10.124.1.1, WAN veth
#                    ${T}w 10.124.2.1/30 towards the provider, forwarding
#             P-isp  the provider 10.124.2.2, with 10.124.3.2-4 standing in for
#                    the Internet endpoints
#   nogateway P-app  the program: eth0 10.124.1.2/24 towards P-gw, which runs
#                    no UPnP gateway at all
# The program's namespace resolves the dashboard's endpoint names to the
# provider's stand-in addresses (/etc/netns/P-app/hosts) and asks a name
# server that does not exist there, so nothing leaves these namespaces.
# Usage: setup-lab.sh up PREFIX WORKDIR gateway|nogateway | down PREFIX
set -eu
cmd=$1
P=$2
. "$(dirname "$0")/../../support/lab-common.sh"

if [ "$cmd" = down ]; then
  lab_down app gw isp
  exit 0
fi

W=$3
kind=$4
mkdir -p "$W"
lab_endpoint_names 10.124.3.2 10.124.3.3 10.124.3.4 10.124.2.2

lab_namespaces app gw isp
ip link add "${T}l" netns "$P-gw" type veth peer name eth0 netns "$P-app"
ns app "ip addr add 10.124.1.2/24 dev eth0 && ip link set eth0 up && ip route add default via 10.124.1.1"
ns app "sysctl -qw net.ipv4.ping_group_range='0 2147483647'"
ns gw "ip addr add 10.124.1.1/24 dev ${T}l && ip link set ${T}l up"
ip link add "${T}w" netns "$P-gw" type veth peer name eth0 netns "$P-isp"
ns gw "ip addr add 10.124.2.1/30 dev ${T}w && ip link set ${T}w up && sysctl -qw net.ipv4.ip_forward=1"
ns gw "ip route add default via 10.124.2.2"
ns isp "ip addr add 10.124.2.2/30 dev eth0 && ip link set eth0 up && ip route add default via 10.124.2.1"
for a in 2 3 4; do ns isp "ip addr add 10.124.3.$a/32 dev lo"; done

if [ "$kind" = gateway ]; then
  lab_miniupnpd gw "${T}w" "${T}l" "Corvane Setup Gateway" 4d696e69-5550-6e50-5365-747570000024 10.124.1.0/24
fi
