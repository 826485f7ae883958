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
T=c$(printf %s "$P" | tail -c 6)
ns() { ip netns exec "$P-$1" sh -c "$2"; }

if [ "$cmd" = down ]; then
  for n in app gw isp; do
    if [ -f "/run/netns/$P-$n" ]; then
      ip netns pids "$P-$n" 2>/dev/null | xargs -r kill 2>/dev/null || true
      ip netns delete "$P-$n" 2>/dev/null || true
    fi
  done
  rm -rf "/etc/netns/$P-app"
  exit 0
fi

W=$3
kind=$4
mkdir -p "$W" "/etc/netns/$P-app"
{
  echo "127.0.0.1 localhost"
  echo "10.124.3.2 dns.google"
  echo "10.124.3.3 one.one.one.one"
  echo "10.124.3.4 fast.com"
} > "/etc/netns/$P-app/hosts"
echo "nameserver 10.124.2.2" > "/etc/netns/$P-app/resolv.conf"

for n in app gw isp; do ip netns add "$P-$n"; ns "$n" "ip link set lo up && sysctl -qw net.ipv6.conf.all.disable_ipv6=1"; done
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
  cat > "$W/miniupnpd.conf" <<CONF
ext_ifname=${T}w
listening_ip=${T}l
port=0
enable_upnp=yes
enable_natpmp=no
secure_mode=yes
system_uptime=yes
friendly_name=Corvane Setup Gateway
uuid=4d696e69-5550-6e50-5365-747570000024
allow 1024-65535 10.124.1.0/24 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  ns gw "miniupnpd -d -P $W/miniupnpd.pid -f $W/miniupnpd.conf > $W/miniupnpd.log 2>&1 &"
  sleep 1
fi
