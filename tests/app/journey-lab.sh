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
# Interface names stay short (at most 15 characters): T is the prefix's tail.
T=c$(printf %s "$P" | tail -c 6)
ns() { ip netns exec "$P-$1" sh -c "$2"; }
all="app rtr isp e1 e2 e3"

if [ "$cmd" = down ]; then
  for n in $all; do
    if [ -f "/run/netns/$P-$n" ]; then
      ip netns pids "$P-$n" 2>/dev/null | xargs -r kill 2>/dev/null || true
    fi
  done
  sleep 0.5
  for n in $all; do
    if [ -f "/run/netns/$P-$n" ]; then
      ip netns pids "$P-$n" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
      ip netns delete "$P-$n" 2>/dev/null || true
    fi
  done
  rm -rf "/etc/netns/$P-app"
  exit 0
fi

W=$3
USER=$4
AUTH=$5
PRIV=$6
mkdir -p "$W"
for n in $all; do
  ip netns add "$P-$n"
  ns "$n" "ip link set lo up"
  ns "$n" "sysctl -qw net.ipv6.conf.all.disable_ipv6=1"
done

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

# Name resolution inside this machine's namespace ("ip netns exec" mounts these).
mkdir -p "/etc/netns/$P-app"
cat > "/etc/netns/$P-app/hosts" <<HOSTS
127.0.0.1 localhost
10.128.11.2 dns.google
10.128.12.2 one.one.one.one
10.128.13.2 fast.com
HOSTS
echo "nameserver 127.0.0.1" > "/etc/netns/$P-app/resolv.conf"

# The router's agent: an SNMPv3 user only, on the LAN address.
mkdir -p "$W/snmpd"
cat > "$W/snmpd/snmpd.conf" <<CONF
sysDescr Corvane journey router
sysName journey-router
createUser $USER SHA "$AUTH" AES "$PRIV"
rouser $USER priv
CONF
ns rtr "SNMP_PERSISTENT_DIR=$W/snmpd snmpd -f -Lo -C -c $W/snmpd/snmpd.conf -p $W/snmpd/pid udp:10.128.1.1:161 > $W/snmpd/log 2>&1 &"

cat > "$W/miniupnpd.conf" <<CONF
ext_ifname=${T}w
listening_ip=eth0
port=0
enable_upnp=yes
enable_natpmp=no
secure_mode=yes
system_uptime=yes
friendly_name=Journey Router
uuid=4d696e69-5550-6e50-4a72-6e7928000001
allow 1024-65535 10.128.1.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
ns rtr "miniupnpd -d -P $W/miniupnpd.pid -f $W/miniupnpd.conf > $W/miniupnpd.log 2>&1 &"
sleep 1
