#!/bin/bash
# The main window against Debian's conky drawing the same graphs, in one run
# under one Xvfb: ten local targets with detailed tiles polled every second,
# and conky showing a download and an upload speed graph of the same ten
# interfaces (update_interval 1) in a window of the size Corvane's takes.
# Both run side by side; each round reads both processes' CPU time over the
# same seconds, so the ratio of a round compares like with like. Corvane's
# repaints are counted with uprobes (window flushes, lamp, graph and strip
# paints) over the same rounds.
#
# The namespace holds EXTRA further links (190 by default) that nobody
# monitors, as a machine with many interfaces does: what a program pays per
# link of the machine rather than per link it shows shows up there. Beside
# both runs Debian's vnstatd (package vnstat, when installed) watches the
# same ten links at its fastest setting (PollInterval and UpdateInterval 2 s),
# a second anchor for the cost of reading local counters.
#
# Two phases: "open" (no tray: the window opens pinned and stays open) and
# "hidden" (xfce4-panel as the tray host: the window stays closed behind the
# tray item).
#
#   bench/mainwindow/compare-with-conky.sh [BUILD_DIR] [SECONDS_PER_ROUND] [ROUNDS] [EXTRA]
#
# CORVANE_BENCH_PHASES="open" runs one phase only. CORVANE_BENCH_WARMUP=SECONDS
# waits that long before the first round (5 by default): the graphs fill
# their width in about five minutes, so 330 measures full graphs.
# CORVANE_BENCH_PERF=1 records a call-graph profile of each phase's first
# round instead of counting (CORVANE_BENCH_KEEP=1 keeps the work folder).
# The repaint counts come from one more round after the measured ones (the
# probes slow the program down a little).
#
# Needs root (network namespaces with ten veth links carrying a little
# traffic), a build with -DCORVANE_BUILD_BENCH=ON, conky (conky-std), Xvfb,
# xdotool, xfce4-panel and perf (linux-perf) for the counts. Everything stops
# when the script ends.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_root/build}" && pwd)
seconds=${2:-20}
rounds=${3:-5}
extra=${4:-190}
count=10
app="${CORVANE_APP:-$build/app/corvane}" # CORVANE_APP: another build of the program, e.g. a baseline
settings="$build/bench/mainwindow/bench_window_settings"

[ "$(id -u)" = 0 ] || { echo "needs root (network namespace)" >&2; exit 1; }
for tool in conky Xvfb xdotool xfce4-panel python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$app" ] || { echo "$app is missing" >&2; exit 1; }
[ -x "$settings" ] || { echo "$settings is missing: build with -DCORVANE_BUILD_BENCH=ON" >&2; exit 1; }
have_perf=no
command -v perf >/dev/null && have_perf=yes

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-conky.XXXXXX")
ns="corvane-conky-$$"
probe_group="corvane_bench_$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ "$have_perf" = yes ] && perf probe -q -d "$probe_group:*" >/dev/null 2>&1 || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$ns-peer" 2>/dev/null || true
  [ -n "${CORVANE_BENCH_KEEP:-}" ] && echo "work folder kept: $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

# Ten veth links from a namespace of our own to a peer namespace, each
# carrying a little traffic, and the unmonitored extra links beside them.
ip netns add "$ns"
ip netns add "$ns-peer"
ip -n "$ns" link set lo up
for i in $(seq 0 $((count - 1))); do
  ip -n "$ns" link add "cvb$i" type veth peer name "cvp$i" netns "$ns-peer"
  ip -n "$ns" addr add "10.231.$i.1/24" dev "cvb$i"
  ip -n "$ns" link set "cvb$i" up
  ip -n "$ns-peer" addr add "10.231.$i.2/24" dev "cvp$i"
  ip -n "$ns-peer" link set "cvp$i" up
done
# A default route (to the peer namespace) lets the program's SSDP search start.
ip -n "$ns" route add default via 10.231.0.2
for i in $(seq 0 $((extra - 1))); do
  ip -n "$ns" link add "cvx$i" type veth peer name "cvq$i" netns "$ns-peer"
  ip -n "$ns" link set "cvx$i" up
done
ip netns exec "$ns" python3 -c '
import socket, time, random
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
while True:
    for i in range('"$count"'):
        s.sendto(b"x" * random.randint(200, 1400), ("10.231.%d.2" % i, 9))
    time.sleep(0.05)
' &
pids+=($!)

# One X server for everything.
exec 8>"$work/display"
Xvfb -displayfd 8 -screen 0 1280x2100x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
export DISPLAY="$display"
# No accessibility bus: the panel would start one that outlives the run.
export NO_AT_BRIDGE=1

cpu_ns() { # PID: nanoseconds on a CPU of all the process's threads
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'
}

add_probes() { # APP_PID
  [ "$have_perf" = yes ] || return 0
  local widgets gui
  widgets=$(readlink -f /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6)
  gui=$(readlink -f /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6)
  probe() { # NAME BINARY SYMBOL-PATTERN
    local address
    address=$(nm "$2" 2>/dev/null | awk -v p="$3" '$3 ~ p && !f { print $1; f = 1 }')
    [ -n "$address" ] || address=$(nm -D "$2" | awk -v p="$3" '$3 ~ p && !f { print $1; f = 1 }')
    [ -n "$address" ] || { echo "no symbol $3 in $2" >&2; return 0; }
    if perf probe -q -x "$2" -a "$probe_group:$1=0x$address" >/dev/null 2>&1; then
      probes=yes
    else
      echo "probe $1 failed" >&2
    fi
  }
  probe flush "$widgets" '^_ZN21QWidgetRepaintManager13paintAndFlushEv'
  probe backingflush "$gui" '^_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint'
  probe widgetpaints "$widgets" '^_ZN14QWidgetPrivate10drawWidgetEP12QPaintDevice'
  probe lamp "$app" '^_ZN13KTStatusLight10paintEventEP11QPaintEvent$'
  probe graph "$app" '^_ZN11KTGraphView10paintEventEP11QPaintEvent$'
  probe strip "$app" '^_ZN23KTSummaryBackgroundView10paintEventEP11QPaintEvent$'
  probe layers "$app" '^_ZN11KTGraphView11renderLayerENS_5LayerE$'
  probe layerdraws "$app" '^_ZN11KTGraphView10beginLayerERNS_10LayerCacheER8QPainter$'
  probe texts "$app" '^_ZN19AttributedTextField10paintEventEP11QPaintEvent$'
  probe gauges "$app" '^_ZN11KTFuelGauge10paintEventEP11QPaintEvent$'
  probe scales "$app" '^_ZN21KTGraphHorizScaleView10paintEventEP11QPaintEvent$'
  # What runs with the window hidden too: poll ticks, target redraws, tray pictures.
  probe ticks "$app" '^_ZN26KTCollectionViewController8pollTickEv$'
  probe redraws "$app" '^_ZN15MonitoredTarget6redrawEbbb$'
  probe tray "$app" '^_ZN14TrayStatusItem6redrawEv$'
}

# Corvane in a throw-away home (settings written there first), inside the namespace.
start_corvane() { # PHASE (open|hidden)
  local home="$work/home-$1"
  mkdir -p "$home"
  cat >"$work/run-$1.sh" <<EOF
set -e
"$settings" $count cvb 1000
if [ "$1" = hidden ]; then
  mkdir -p "\$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  cp "$source_root/tests/support/xfce4-panel-systray.xml" "\$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"
  xfce4-panel --disable-wm-check >"$work/panel.log" 2>&1 &
  for i in \$(seq 150); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q true && break
    sleep 0.2
  done
fi
echo \$\$ >"$work/corvane-$1.pid"
exec env QT_QPA_PLATFORM=xcb "$app" >"$work/corvane-$1.log" 2>&1
EOF
  ip netns exec "$ns" env TMPDIR="$home" "$source_root/tests/support/run-isolated.sh" sh "$work/run-$1.sh" &
  pids+=($!)
  for _ in $(seq 300); do [ -s "$work/corvane-$1.pid" ] && break; sleep 0.1; done
  corvane_pid=$(cat "$work/corvane-$1.pid")
}

start_conky() { # WIDTH HEIGHT
  local tile=$(( $2 / count ))
  local graph=$(( (tile - 20) / 2 ))
  {
    echo 'conky.config = {'
    echo '  out_to_x = true, out_to_console = false, own_window = true, own_window_type = "normal",'
    echo '  own_window_title = "conky-bench", double_buffer = true, use_xft = true, font = "DejaVu Sans:size=9",'
    echo "  minimum_width = $1, maximum_width = $1, minimum_height = $2, update_interval = 1,"
    echo '  background = false, draw_graph_borders = true, alignment = "top_left", gap_x = 640, gap_y = 0, border_inner_margin = 0,'
    echo '}'
    echo 'conky.text = [['
    for i in $(seq 0 $((count - 1))); do
      echo "Link $i  cvb$i  \${alignr}down \${downspeed cvb$i}  up \${upspeed cvb$i}"
      echo "\${downspeedgraph cvb$i $graph,$(( $1 - 10 )) 00aa00 00ff00}"
      echo "\${upspeedgraph cvb$i $graph,$(( $1 - 10 )) 0000aa 0000ff}"
    done
    echo ']]'
  } >"$work/conky.conf"
  ip netns exec "$ns" conky -c "$work/conky.conf" >"$work/conky.log" 2>&1 &
  conky_pid=$!
  pids+=($conky_pid)
}

# vnstatd on the same ten links, its fastest polling, a database of its own.
vnstat_pid=
if command -v vnstatd >/dev/null; then
  mkdir -p "$work/vnstat"
  {
    echo "DatabaseDir \"$work/vnstat\""
    echo 'PollInterval 2'
    echo 'UpdateInterval 2'
    echo 'SaveInterval 5'
    echo 'AlwaysAddNewInterfaces 0'
    echo 'UseLogging 0'
  } >"$work/vnstat.conf"
  ip netns exec "$ns" vnstatd --config "$work/vnstat.conf" --initdb >/dev/null 2>&1
  for i in $(seq 0 $((count - 1))); do
    ip netns exec "$ns" vnstat --config "$work/vnstat.conf" --add -i "cvb$i" --force >/dev/null 2>&1 || true
  done
  ip netns exec "$ns" vnstatd -n --config "$work/vnstat.conf" >"$work/vnstatd.log" 2>&1 &
  vnstat_pid=$!
  pids+=($vnstat_pid)
fi

probes=no
results=()
run_phase() { # PHASE
  local phase=$1
  start_corvane "$phase"
  local geometry width=604 height=1850
  if [ "$phase" = open ]; then
    xdotool search --sync --name '^Corvane$' >/dev/null
    sleep 3 # the first layout pass and the tiles' first polls
    # The largest window of that title is the main window (Qt keeps small
    # helper windows under the application's name too).
    local window area best=0
    for window in $(xdotool search --name '^Corvane$'); do
      geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
      area=$(( ${geometry%x*} * ${geometry#*x} ))
      if [ "$area" -gt "$best" ]; then
        best=$area
        width=${geometry%x*}
        height=${geometry#*x}
      fi
    done
  else
    grep -q 'monitoring\|Monitoring' "$work/corvane-$phase.log" 2>/dev/null || sleep 5
    sleep 3
  fi
  start_conky "$width" "$height"
  sleep "${CORVANE_BENCH_WARMUP:-5}"
  # With the work folder kept, a picture of the screen shows what was measured.
  [ -n "${CORVANE_BENCH_KEEP:-}" ] && command -v import >/dev/null && import -window root "$work/screen-$phase.png" 2>/dev/null || true
  add_probes "$corvane_pid"
  echo "phase $phase: Corvane pid $corvane_pid, conky pid $conky_pid, window ${width}x${height}"
  for round in $(seq "$rounds"); do
    local c0 k0 c1 k1 counts=""
    local v0=0 v1=0
    [ -n "$vnstat_pid" ] && v0=$(cpu_ns "$vnstat_pid")
    c0=$(cpu_ns "$corvane_pid"); k0=$(cpu_ns "$conky_pid")
    if [ -n "${CORVANE_BENCH_PERF:-}" ] && [ "$round" = 1 ]; then
      # A call-graph profile of the first round instead of the counts.
      perf record -q -F "${CORVANE_BENCH_FREQ:-999}" --call-graph "${CORVANE_BENCH_CALLGRAPH:-fp}" -p "$corvane_pid" -o "$work/perf-$phase.data" -- sleep "$seconds" >/dev/null 2>&1 || true
      perf report -i "$work/perf-$phase.data" --no-children --sort dso,symbol --stdio 2>/dev/null \
        | grep -v '^#' | grep '%' | head -60 >"$work/perf-$phase.txt" || true
      echo "profile: $work/perf-$phase.txt"
    else
      sleep "$seconds"
    fi
    c1=$(cpu_ns "$corvane_pid"); k1=$(cpu_ns "$conky_pid")
    [ -n "$vnstat_pid" ] && v1=$(cpu_ns "$vnstat_pid")
    local line
    line=$(awk -v c=$((c1 - c0)) -v k=$((k1 - k0)) -v v=$((v1 - v0)) -v s="$seconds" -v p="$phase" -v r="$round" -v n="$counts" 'BEGIN {
      cp = 100 * c / 1e9 / s; kp = 100 * k / 1e9 / s; vp = 100 * v / 1e9 / s
      printf "| %s | %d | %.3f %% | %.3f %% | %s | %.3f %% | %s | %s |", p, r, cp, kp, (k > 0 ? sprintf("%.2f", c / k) : "n/a"),
        vp, (v > 0 ? sprintf("%.1f", c / v) : "n/a"), n }')
    echo "$line"
    results+=("$line")
  done
  # The repaints are counted in a round of their own: each probe hit costs
  # the program a trap, which the measured rounds above must not include.
  if [ "$probes" = yes ] && [ -z "${CORVANE_BENCH_PERF:-}" ]; then
    perf stat -x, -e "$probe_group:*" -p "$corvane_pid" -o "$work/perf.txt" -- sleep "$seconds" >/dev/null 2>&1 || true
    local line
    line="| $phase | counts | | | | | | $(awk -F, -v s="$seconds" '/corvane_bench/ { split($3, n, ":"); printf "%s=%.1f/s ", n[2], $1 / s }' "$work/perf.txt") |"
    echo "$line"
    results+=("$line")
  fi
  kill "$conky_pid" 2>/dev/null || true
  kill "$corvane_pid" 2>/dev/null || true
  wait "$conky_pid" 2>/dev/null || true
  [ "$have_perf" = yes ] && perf probe -q -d "$probe_group:*" >/dev/null 2>&1 || true
  probes=no
  sleep 2
}

for phase in ${CORVANE_BENCH_PHASES:-open hidden}; do
  run_phase "$phase"
done

echo
echo "| window | round | Corvane CPU | conky CPU | Corvane/conky | vnstatd CPU | Corvane/vnstatd | Corvane repaints |"
echo "|---|---|---|---|---|---|---|---|"
for line in "${results[@]}"; do echo "$line"; done
