# The parts the desktop tests' lab scripts share; sourced by them (POSIX sh)
# with P set to the lab's prefix and, for the peers, W to its work folder.
# The lab's namespaces are named "$P-<name>".

# Interface names stay short (at most 15 characters): T is the prefix's tail.
T=c$(printf %s "$P" | tail -c 6)

# ns NAME COMMAND: runs the shell command inside the namespace "$P-NAME".
ns() { ip netns exec "$P-$1" sh -c "$2"; }

# lab_namespaces NAME...: makes the namespaces "$P-NAME", each with its
# loopback up and IPv6 off (the labs are IPv4 only).
lab_namespaces() {
  for n in "$@"; do
    ip netns add "$P-$n"
    ns "$n" "ip link set lo up && sysctl -qw net.ipv6.conf.all.disable_ipv6=1"
  done
}

# lab_down NAME...: ends the processes in the given namespaces (SIGTERM,
# then SIGKILL for what is left), deletes the namespaces and the program's
# name resolution files (/etc/netns/$P-app).
lab_down() {
  for n in "$@"; do
    if [ -f "/run/netns/$P-$n" ]; then
      ip netns pids "$P-$n" 2>/dev/null | xargs -r kill 2>/dev/null || true
    fi
  done
  sleep 0.5
  for n in "$@"; do
    if [ -f "/run/netns/$P-$n" ]; then
      ip netns pids "$P-$n" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
      ip netns delete "$P-$n" 2>/dev/null || true
    fi
  done
  rm -rf "/etc/netns/$P-app"
}

# lab_endpoint_names ADDR1 ADDR2 ADDR3 NAMESERVER: inside the program's
# namespace the default Internet endpoints' names resolve to the lab's
# stand-ins ("ip netns exec" mounts these files), and the resolver asks only
# NAMESERVER, so no name query leaves the lab.
lab_endpoint_names() {
  mkdir -p "/etc/netns/$P-app"
  {
    echo "127.0.0.1 localhost"
    echo "$1 dns.google"
    echo "$2 one.one.one.one"
    echo "$3 fast.com"
  } > "/etc/netns/$P-app/hosts"
  echo "nameserver $4" > "/etc/netns/$P-app/resolv.conf"
}

# lab_snmpd NAME FOLDER LISTEN: Debian's snmpd in the namespace "$P-NAME" with
# FOLDER/snmpd.conf (FOLDER also holds its persistent state, pid and log),
# listening on LISTEN ("udp:161").
lab_snmpd() {
  ns "$1" "SNMP_PERSISTENT_DIR=$2 snmpd -f -Lo -C -c $2/snmpd.conf -p $2/pid $3 > $2/log 2>&1 &"
}

# lab_miniupnpd NAME WAN_IF LAN_IF FRIENDLY_NAME UUID LAN_SUBNET: miniupnpd in
# the namespace "$P-NAME" as the gateway between LAN_IF and WAN_IF, allowing
# mappings for LAN_SUBNET only; its files are W/miniupnpd.{conf,pid,log}.
lab_miniupnpd() {
  cat > "$W/miniupnpd.conf" <<CONF
ext_ifname=$2
listening_ip=$3
port=0
enable_upnp=yes
enable_natpmp=no
secure_mode=yes
system_uptime=yes
friendly_name=$4
uuid=$5
allow 1024-65535 $6 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
CONF
  ns "$1" "miniupnpd -d -P $W/miniupnpd.pid -f $W/miniupnpd.conf > $W/miniupnpd.log 2>&1 &"
  sleep 1
}
