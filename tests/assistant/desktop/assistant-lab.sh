#!/bin/sh
# The network the assistant's desktop test drives the program in, made of
# namespaces of its own (needs root):
#   P-app   the program's namespace: bridge Tbr 10.123.1.1/29 (its primary
#           subnet, default route via the gateway), a spare veth P-lv0/P-lv1
#           (10.123.3.1/30) that the local interface page lists
#   P-ag1   snmpd 10.123.1.2, communities "public" (v1/v2c)
#   P-ag2   snmpd 10.123.1.3, "public" for the sweep and an SNMPv3 user
#   P-gw    miniupnpd, LAN 10.123.1.4, WAN P-gw-wan 10.123.2.1/30 to P-isp
#   P-isp   the gateway's upstream (10.123.2.2)
# Usage: assistant-lab.sh up PREFIX WORKDIR | down PREFIX
set -eu
cmd=$1
P=$2
. "$(dirname "$0")/../../support/lab-common.sh"

if [ "$cmd" = down ]; then
  lab_down app ag1 ag2 gw isp
  exit 0
fi

W=$3
mkdir -p "$W"
for n in app ag1 ag2 gw isp; do ip netns add "$P-$n"; ns "$n" "ip link set lo up"; done
ns app "ip link add ${T}br type bridge && ip addr add 10.123.1.1/29 dev ${T}br && ip link set ${T}br up"
i=2
for n in ag1 ag2 gw; do
  ip link add "${T}$n" netns "$P-app" type veth peer name eth0 netns "$P-$n"
  ns app "ip link set ${T}$n master ${T}br && ip link set ${T}$n up"
  ns "$n" "ip addr add 10.123.1.$i/29 dev eth0 && ip link set eth0 up && ip route add default via 10.123.1.1"
  i=$((i + 1))
done
ns app "ip route add default via 10.123.1.4"
ip link add "${T}l0" netns "$P-app" type veth peer name "${T}l1" netns "$P-app"
ns app "ip addr add 10.123.3.1/30 dev ${T}l0 && ip link set ${T}l0 up && ip addr add 10.123.3.2/30 dev ${T}l1 && ip link set ${T}l1 up"
ip link add "${T}w" netns "$P-gw" type veth peer name eth0 netns "$P-isp"
ns gw "ip addr add 10.123.2.1/30 dev ${T}w && ip link set ${T}w up && sysctl -qw net.ipv4.ip_forward=1"
ns isp "ip addr add 10.123.2.2/30 dev eth0 && ip link set eth0 up && ip route add default via 10.123.2.1"
ns gw "ip route replace default via 10.123.2.2"

for n in ag1 ag2; do
  mkdir -p "$W/$n"
  {
    echo "rocommunity public"
    echo "sysDescr Corvane lab agent $n"
    echo "sysName $n"
    if [ "$n" = ag2 ]; then
      echo "createUser labuser SHA \"labauthpass1\" AES \"labprivpass1\""
      echo "rouser labuser priv"
    fi
  } > "$W/$n/snmpd.conf"
  lab_snmpd "$n" "$W/$n" udp:161
done

lab_miniupnpd gw "${T}w" eth0 "Corvane Lab Gateway" 4d696e69-5550-6e50-4c61-623233000001 10.123.1.0/29
