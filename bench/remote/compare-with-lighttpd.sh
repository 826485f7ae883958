#!/bin/bash
# The remote-access server against Debian's lighttpd serving the same bytes,
# in one run: wrk on the graph-data documents of twenty targets at 4 and 64
# connections, without and with digest authentication (lighttpd: static
# files, mod_auth with an htdigest file), five interleaved rounds. Prints
# each run and a table of requests/s, p99 latency, server CPU per request and
# 401 answers, with our figures as a ratio of lighttpd's in the same round.
#
#   bench/remote/compare-with-lighttpd.sh [BUILD_DIR] [SECONDS_PER_RUN] [ROUNDS]
#
# Needs a build with -DCORVANE_BUILD_BENCH=ON, wrk and lighttpd. Everything
# listens on 127.0.0.1 only and stops when the script ends.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$source_root/build}" && pwd)
seconds=${2:-5}
rounds=${3:-5}
serve="$build/bench/remote/bench_remote_serve"
user=bench
password=bench-password
realm="Corvane Remote"

for tool in wrk lighttpd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$serve" ] || { echo "$serve is missing: build with -DCORVANE_BUILD_BENCH=ON" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-bench.XXXXXX")
pids=()
cleanup() {
  exec 7>&- 2>/dev/null || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Our server, in a throw-away home; it stops when its standard input closes.
mkfifo "$work/serve.in"
"$source_root/tests/support/run-isolated.sh" "$serve" "$work/docroot" "$user" "$password" \
  <"$work/serve.in" >"$work/serve.out" 2>"$work/serve.err" &
pids+=($!)
exec 7>"$work/serve.in"
for _ in $(seq 100); do
  grep -q '^ready ' "$work/serve.out" 2>/dev/null && break
  sleep 0.1
done
ready=$(grep '^ready ' "$work/serve.out") || { cat "$work/serve.err" >&2; exit 1; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$ready"; }
corvane_pid=$(field pid)
corvane_plain=$(field plain)
corvane_digest=$(field digest)
spare=$(field spare)
lighttpd_plain=${spare%,*}
lighttpd_digest=${spare#*,}
document_bytes=$(field bytes)
paths=()
for file in "$work"/docroot/api/v1/latestGraphData/*; do
  paths+=("/api/v1/latestGraphData/$(basename "$file")")
done

# lighttpd: the same files at the same paths, one instance without and one with digest.
printf '%s:%s:%s\n' "$user" "$realm" "$(printf '%s' "$user:$realm:$password" | md5sum | cut -d' ' -f1)" >"$work/htdigest"
write_lighttpd_config() { # NAME PORT DIGEST
  {
    echo "server.document-root = \"$work/docroot\""
    echo "server.bind = \"127.0.0.1\""
    echo "server.port = $2"
    echo "server.errorlog = \"$work/lighttpd-$1.log\""
    echo "server.max-keep-alive-requests = 1000000"
    echo 'mimetype.assign = ("" => "application/json")'
    if [ "$3" = yes ]; then
      echo 'server.modules += ("mod_auth", "mod_authn_file")'
      echo 'auth.backend = "htdigest"'
      echo "auth.backend.htdigest.userfile = \"$work/htdigest\""
      echo "auth.require = (\"/\" => (\"method\" => \"digest\", \"realm\" => \"$realm\", \"require\" => \"valid-user\", \"algorithm\" => \"MD5\"))"
    fi
  } >"$work/lighttpd-$1.conf"
}
write_lighttpd_config plain "$lighttpd_plain" no
write_lighttpd_config digest "$lighttpd_digest" yes
lighttpd -D -f "$work/lighttpd-plain.conf" &
lighttpd_plain_pid=$!
pids+=($lighttpd_plain_pid)
lighttpd -D -f "$work/lighttpd-digest.conf" &
lighttpd_digest_pid=$!
pids+=($lighttpd_digest_pid)
sleep 0.5

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
to_ms() { # wrk's "1.23ms", "850.00us", "1.02s"
  awk -v t="$1" 'BEGIN { v = t + 0; if (t ~ /us$/) v /= 1000; else if (t ~ /ms$/) v = v; else if (t ~ /s$/) v *= 1000; printf "%.3f", v }'
}

results="$work/results"
: >"$results"
run() { # ROUND SERVER CONNECTIONS DIGEST
  local round=$1 server=$2 connections=$3 digest=$4 port pid script
  if [ "$server" = corvane ]; then
    pid=$corvane_pid
    if [ "$digest" = yes ]; then port=$corvane_digest; else port=$corvane_plain; fi
  else
    if [ "$digest" = yes ]; then port=$lighttpd_digest pid=$lighttpd_digest_pid; else port=$lighttpd_plain pid=$lighttpd_plain_pid; fi
  fi
  if [ "$digest" = yes ]; then script="$here/digest.lua"; else script="$here/rotate.lua"; fi
  local before after output
  before=$(cpu_ticks "$pid")
  output=$(CORVANE_BENCH_DIR="$here" CORVANE_BENCH_USER="$user" CORVANE_BENCH_PASSWORD="$password" \
    CORVANE_BENCH_REALM="$realm" wrk -t4 -c"$connections" -d"${seconds}s" --latency -s "$script" \
    "http://127.0.0.1:$port" -- "${paths[@]}")
  after=$(cpu_ticks "$pid")
  local requests rps p99 unauthorized other cpu
  requests=$(sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' <<<"$output")
  rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p' <<<"$output")
  p99=$(to_ms "$(sed -n 's/^ *99% *\([0-9.a-z]*\).*/\1/p' <<<"$output")")
  unauthorized=$(sed -n 's/^401 responses: *\([0-9]*\).*/\1/p' <<<"$output")
  other=$(sed -n 's/.*Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p' <<<"$output")
  cpu=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v n="$requests" 'BEGIN { printf "%.1f", (n > 0 ? t / hz / n * 1e6 : 0) }')
  printf '%s %s %s %s %s %s %s %s %s\n' "$round" "$server" "$connections" "$digest" "$rps" "$p99" "$cpu" \
    "${unauthorized:-0}" "${other:-0}" >>"$results"
  printf 'round %s  %-8s %2s connections  digest %-3s  %10s requests/s  p99 %8s ms  %7s us CPU/request  %s 401s  (%s non-2xx)\n' \
    "$round" "$server" "$connections" "$digest" "$rps" "$p99" "$cpu" "${unauthorized:-0}" "${other:-0}"
}

echo "graph-data document: $document_bytes bytes, ${#paths[@]} targets; $seconds s per run, $rounds rounds"
for round in $(seq "$rounds"); do
  for connections in 4 64; do
    for digest in no yes; do
      # The servers take turns going first from round to round.
      if [ $((round % 2)) -eq 1 ]; then order="corvane lighttpd"; else order="lighttpd corvane"; fi
      for server in $order; do run "$round" "$server" "$connections" "$digest"; done
    done
  done
done

echo
echo "| connections | digest | Corvane requests/s | lighttpd requests/s | ratio | Corvane p99 ms | lighttpd p99 ms | p99 ratio | Corvane CPU us/req | lighttpd CPU us/req | CPU ratio | Corvane 401s | lighttpd 401s |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
awk '
  { key = $3 " " $4; s = $2; rps[key, s, $1] = $5; p99[key, s, $1] = $6; cpu[key, s, $1] = $7; u[key, s] += $8; keys[key] = 1; r[$1] = 1 }
  function number(v) { return v >= 100 ? sprintf("%.0f", v) : sprintf("%.3g", v) }
  function range(a, b) { return a == b ? number(a) : number(a) "–" number(b) }
  END {
    split("4 no,4 yes,64 no,64 yes", order, ",")
    for (i = 1; i <= 4; ++i) {
      key = order[i]; if (!(key in keys)) continue
      first = 1
      for (round in r) {
        cr = rps[key, "corvane", round]; lr = rps[key, "lighttpd", round]
        cp = p99[key, "corvane", round]; lp = p99[key, "lighttpd", round]
        cc = cpu[key, "corvane", round]; lc = cpu[key, "lighttpd", round]
        q = lr > 0 ? cr / lr : 0; pq = lp > 0 ? cp / lp : 0; cq = lc > 0 ? cc / lc : 0
        if (first) { mincr = maxcr = cr; minlr = maxlr = lr; mincp = maxcp = cp; minlp = maxlp = lp; mincc = maxcc = cc; minlc = maxlc = lc; minq = maxq = q; minpq = maxpq = pq; mincq = maxcq = cq; first = 0 }
        if (cr < mincr) mincr = cr; if (cr > maxcr) maxcr = cr; if (lr < minlr) minlr = lr; if (lr > maxlr) maxlr = lr
        if (cp < mincp) mincp = cp; if (cp > maxcp) maxcp = cp; if (lp < minlp) minlp = lp; if (lp > maxlp) maxlp = lp
        if (cc < mincc) mincc = cc; if (cc > maxcc) maxcc = cc; if (lc < minlc) minlc = lc; if (lc > maxlc) maxlc = lc
        if (q < minq) minq = q; if (q > maxq) maxq = q; if (pq < minpq) minpq = pq; if (pq > maxpq) maxpq = pq
        if (cq < mincq) mincq = cq; if (cq > maxcq) maxcq = cq
      }
      split(key, k, " ")
      printf "| %s | %s | %s | %s | %s× | %s | %s | %s× | %s | %s | %s× | %d | %d |\n", k[1], k[2],
        range(mincr, maxcr), range(minlr, maxlr), range(minq, maxq), range(mincp, maxcp), range(minlp, maxlp),
        range(minpq, maxpq), range(mincc, maxcc), range(minlc, maxlc), range(mincq, maxcq), u[key, "corvane"], u[key, "lighttpd"]
    }
  }' "$results"
