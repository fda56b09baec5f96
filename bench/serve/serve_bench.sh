#!/bin/sh
# skdisk serve over a catalogue of IMAGES floppies (hard links to DISTINCT
# generated images of varied text, as the catalogue's bench makes them), the
# server held to two processors: search pages for queries of one, two and
# three characters with 1 and 50 clients (wrk: p50, p99, requests/s), one
# file page's throughput beside nginx serving the same HTML as a static
# file to the same client, and the server's resident memory.  Everything
# on loopback, each load a fixed number of seconds.
# Usage: bench/serve/serve_bench.sh BUILD_DIR [IMAGES] [DISTINCT] [SECONDS]
# (BUILD_DIR configured with the bench preset; needs wrk and nginx.)
set -eu
build=${1:?usage: serve_bench.sh BUILD_DIR [IMAGES] [DISTINCT] [SECONDS]}
count=${2:-10000}
distinct=${3:-200}
seconds=${4:-10}
skdisk=$build/bin/skdisk
server_cpus=0,1
client_cpus=2-5
# SERVE_BENCH_KEEP=DIR keeps the images and catalogue in DIR for the next run.
keep=${SERVE_BENCH_KEEP:-}
if [ -n "$keep" ]; then
  work=$keep
  mkdir -p "$work"
  rm -rf "$work/www" "$work"/*.log "$work/nginx.conf"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/serve-bench.XXXXXX")
fi
server_pid=
nginx_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  [ -z "$keep" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

if [ ! -f "$work/cat.db" ]; then
mkdir -p "$work/distinct" "$work/images"
"$build/bench/catalog_varied_images" "$work/distinct" "$distinct"
i=0
while [ "$i" -lt "$count" ]; do
  n=$(printf %05d $((i % distinct)))
  ln "$work/distinct/v$n.img" "$work/images/i$(printf %05d "$i").img"
  echo "$work/images/i$(printf %05d "$i").img"
  i=$((i + 1))
done > "$work/list"
t0=$(date +%s)
"$skdisk" catalog --files-from "$work/list" "$work/cat.db" > /dev/null
echo "catalogued $count images ($distinct distinct) in $(( $(date +%s) - t0 )) s"
fi
"$skdisk" catalog --stats "$work/cat.db" | head -1

port=$(free_port)
taskset -c "$server_cpus" "$skdisk" serve --listen "127.0.0.1:$port" "$work/cat.db" 2> "$work/server.log" &
server_pid=$!
base=http://127.0.0.1:$port
for _ in $(seq 50); do curl -fs -o /dev/null "$base/" && break; sleep 0.1; done

# Queries out of one text: three characters, the first two, and a
# character every text holds.
sample=$("$skdisk" cat --utf8 "$work/distinct/v00007.img" V007F05-01 | sed -n 40p)
phrase=$(printf %s "$sample" | cut -c 1-9)
pair=$(printf %s "$sample" | cut -c 1-6)
urlq() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }

# Each request of a different address (a parameter the pages ignore), so
# that every page is made anew, not sent again from the server's cache:
# the search runs again, over the texts the server keeps once read.
cat > "$work/fresh.lua" <<'LUA'
local n = 0
request = function()
  n = n + 1
  return wrk.format(nil, wrk.path .. "&fresh=" .. tostring(n) .. "-" .. tostring(math.random(1e9)))
end
LUA

# wrk's p50, p99 and requests/s of a URL with C connections (fresh: every
# request's page made anew).
load() {
  threads=$(( $2 < 4 ? $2 : 4 ))
  script=
  [ "${3:-}" = fresh ] && script="-s $work/fresh.lua"
  # shellcheck disable=SC2086
  taskset -c "$client_cpus" wrk -t "$threads" -c "$2" -d "${seconds}s" --latency $script "$1" > "$work/wrk.txt"
  awk '/^ +50%/ {p50 = $2} /^ +99%/ {p99 = $2} /^Requests\/sec/ {rps = $2} /Non-2xx/ {bad = $NF}
       END {printf "p50 %8s  p99 %8s  %9s req/s%s\n", p50, p99, rps, bad ? "  NON-2XX: " bad : ""}' "$work/wrk.txt"
}

echo "search pages (server on CPUs $server_cpus, wrk on $client_cpus, ${seconds} s each; target p99 < 100 ms at 50)"
for q in "$phrase" "$pair" の; do
  for c in 1 50; do
    printf '  %-10s %2d clients, made:  ' "$q" "$c"
    load "$base/search?q=$(urlq "$q")" "$c" fresh
    printf '  %-10s %2d clients, kept:  ' "$q" "$c"
    load "$base/search?q=$(urlq "$q")" "$c"
  done
done

# One file page, and nginx with the same HTML as a static file.
file_id=$(curl -fs "$base/search.json?q=$(urlq "$phrase")" | python3 -c 'import json, sys; print(json.load(sys.stdin)["hits"][0]["file_id"])')
mkdir "$work/www"
chmod a+rx "$work" "$work/www"  # for nginx's workers
curl -fs "$base/file/$file_id" > "$work/www/file.html"
nport=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log $work/nginx-access.log;  # as the server logs each request
  server {
    listen 127.0.0.1:$nport;
    root $work/www;
    location / { default_type "text/html; charset=utf-8"; }
  }
}
CONF
taskset -c "$server_cpus" nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -fs -o /dev/null "http://127.0.0.1:$nport/file.html" && break; sleep 0.1; done
echo "a file page ($(wc -c < "$work/www/file.html") bytes), 50 clients (target: at least a third of nginx's)"
printf '  skdisk serve, made: '
load "$base/file/$file_id?q=" 50 fresh
printf '  skdisk serve, kept: '
load "$base/file/$file_id" 50
serve_rps=$(awk '/^Requests\/sec/ {print $2}' "$work/wrk.txt")
printf '  nginx:              '
load "http://127.0.0.1:$nport/file.html" 50
nginx_rps=$(awk '/^Requests\/sec/ {print $2}' "$work/wrk.txt")
echo "  serve / nginx: $(echo "scale=3; $serve_rps / $nginx_rps" | bc)"

awk '/^VmRSS|^VmHWM/ {printf "  server %s %s %s\n", $1, $2, $3}' "/proc/$server_pid/status"
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=
echo "  $(wc -l < "$work/server.log") log lines"
