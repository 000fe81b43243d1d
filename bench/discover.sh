#!/usr/bin/env bash
# How long `tallowctl discover` takes and how much memory it holds, with
# hyperfine (medians):
#   (a) a /24 (127.97.0.0/24) with 250 silent addresses;
#   (b) a /20 (127.96.0.0/20, 4094 addresses) with 40 printer-sims, at the
#       default rate;
#   (c) peak RSS of (b) against (a) (/usr/bin/time -f %M).
# Each in two kinds of silence: nothing listening (the kernel answers ICMP
# port unreachable at once on loopback, and the sweep ends the address
# there) and truly silent (a process holds the agent port of every silent
# address and never answers, so each address waits out its time-out and
# one retry: the worst case).
#
#   bench/discover.sh [--build DIR] [--runs N]
#
# Needs root (or CAP_NET_BIND_SERVICE) for port 161, python3 for the silent
# peers, hyperfine and jq.
set -euo pipefail

build=build
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N]" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
tallowctl=$build/bin/tallowctl
sim=$build/bin/printer-sim
for program in "$tallowctl" "$sim"; do
  [ -x "$program" ] || { echo "discover bench: $program is not built" >&2; exit 2; }
done
for tool in hyperfine jq python3; do
  command -v "$tool" >/dev/null || { echo "discover bench: $tool is not installed" >&2; exit 2; }
done

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# The 40 printers of the /20: every port type, spread over the network.
printer_addresses=()
for i in $(seq 0 39); do
  printer_addresses+=("127.96.$((i * 16 / 40)).$((10 + i * 5))")
done

start_printers() {
  local i=0
  for address in "${printer_addresses[@]}"; do
    local types=(Ethernet1 Ethernet2 Ethernet3 Ethernet4)
    "$sim" --address "$address" --port-type "${types[$((i % 4))]}" --ready-file "$scratch/sim-$i.ready" \
      >"$scratch/sim-$i.log" 2>&1 &
    pids+=($!)
    i=$((i + 1))
  done
  for j in $(seq 0 $((i - 1))); do
    for _ in $(seq 1 500); do [ -e "$scratch/sim-$j.ready" ] && break; sleep 0.01; done
    [ -e "$scratch/sim-$j.ready" ] || { echo "discover bench: printer $j did not get ready:" >&2; cat "$scratch/sim-$j.log" >&2; exit 1; }
  done
}

# Holds UDP port 161 of every address of the given networks (host order
# first..last) except the printers', reading and never answering.
start_silent() {
  local first=$1 last=$2 ready=$scratch/silent.$RANDOM.ready
  python3 - "$first" "$last" "$ready" "${printer_addresses[@]}" <<'PY' &
import ipaddress, resource, select, socket, sys
first, last, ready = int(ipaddress.ip_address(sys.argv[1])), int(ipaddress.ip_address(sys.argv[2])), sys.argv[3]
skip = set(sys.argv[4:])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
poller = select.epoll()
sockets = {}
for n in range(first, last + 1):
    address = str(ipaddress.ip_address(n))
    if address in skip:
        continue
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 161))
    s.setblocking(False)
    poller.register(s.fileno(), select.EPOLLIN)
    sockets[s.fileno()] = s
open(ready, "w").write("ready\n")
while True:
    for fd, _ in poller.poll():
        try:
            while True:
                sockets[fd].recv(65536)
        except BlockingIOError:
            pass
PY
  pids+=($!)
  for _ in $(seq 1 1000); do [ -e "$ready" ] && return; sleep 0.01; done
  echo "discover bench: the silent peers did not get ready" >&2; exit 1
}
stop_silent() {
  local pid=${pids[-1]}
  kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
  unset 'pids[-1]'
}

median() { # hyperfine's JSON export -> "median s (min-max)"
  jq -r '.results[0] | "\(.median | . * 1000 | round / 1000) s (min \(.min | . * 1000 | round / 1000), max \(.max | . * 1000 | round / 1000))"' "$1"
}

measured=0
measure() { # name, runs, command...
  local name=$1 count=$2; shift 2
  measured=$((measured + 1))
  local export=$scratch/measure-$measured.json
  # Its warnings (outliers on a busy machine) only when it fails.
  hyperfine --runs "$count" --warmup 1 --export-json "$export" --style none "$*" >/dev/null 2>"$export.err" ||
    { cat "$export.err" >&2; exit 1; }
  printf '%-46s %s\n' "$name" "$(median "$export")"
}

rss() { # command... -> peak resident set in KiB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}

found() { # the printers a run finds
  "$@" --json 2>/dev/null | grep -c '"kind":"printer"' || true
}

datagrams() { # the datagrams a run sends, from its count line
  "$@" 2>&1 >/dev/null | sed -n 's/.*, \([0-9]*\) datagrams sent$/\1/p'
}

echo "tallowctl discover, median of $runs runs (default rate 500/s, time-out 500 ms, 1 retry)"
a_command="$tallowctl discover 127.97.0.0/24 --json"
b_command="$tallowctl discover 127.96.0.0/20 --json"

measure "(a) /24, nothing listening" "$runs" "$a_command"
start_silent 127.97.0.1 127.97.0.250
measure "(a) /24, 250 truly silent" "$runs" "$a_command"
echo "(a) truly silent: $(datagrams $a_command) datagrams"
rss_a=$(rss $a_command)
stop_silent

start_printers
echo "(b) printers found: $(found $tallowctl discover 127.96.0.0/20) of ${#printer_addresses[@]}," \
  "$(datagrams $b_command) datagrams with nothing listening"
measure "(b) /20 + 40 printers, nothing listening" "$runs" "$b_command"
start_silent 127.96.0.1 127.96.15.254
measure "(b) /20 + 40 printers, 4054 truly silent" "$runs" "$b_command"
echo "(b) truly silent: $(datagrams $b_command) datagrams"
rss_b=$(rss $b_command)
stop_silent

echo "(c) peak RSS, truly silent: /24 ${rss_a} KiB, /20 ${rss_b} KiB"
