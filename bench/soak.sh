#!/usr/bin/env bash
# Integrity under repetition: N consecutive installs per port type (default
# 50), each through tallowctl against a freshly started printer-sim, each
# checked by the SHA-256 of the image the printer received against the
# build's raw firmware file (the image before it was packed into the
# resource, so a fault in packing or unscrambling shows as a mismatch). One
# line per install, then a summary table; exit 1 when any install failed.
#
#   bench/soak.sh [--runs N] [--build DIR] [--port-types "Ethernet1 USB ..."] [--real-clock]
#                 [--network 127.79.0]
#
# Needs root (or CAP_NET_BIND_SERVICE): the network printers serve ports
# below 1024, on NETWORK.1 to NETWORK.4 (127.79.0.1 to 127.79.0.4; CTest's
# short run takes 127.79.1, so a soak by hand does not meet it). By default tallowctl is the
# build's test-seam twin (bin/test-seams/tallowctl) with its clock 50 times
# as fast, so the 4 s pause and the 5 s before the first poll (Quill's 21 s
# hold) do not dominate; the bytes on the wire are the same. --real-clock runs
# the tallowctl users run, at about 10 s an install (Ethernet4 31 s).
set -euo pipefail

runs=50
build=build
port_types="Ethernet1 Ethernet2 Ethernet3 Ethernet4 USB DLL_USB"
real_clock=0
network=127.79.0
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --port-types) port_types=$2; shift 2 ;;
    --real-clock) real_clock=1; shift ;;
    --network) network=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build DIR] [--port-types LIST] [--real-clock] [--network A.B.C]" >&2; exit 2 ;;
  esac
done
case $runs in ''|*[!0-9]*|0) echo "soak: --runs takes a whole number from 1, not '$runs'" >&2; exit 2 ;; esac

build=$(cd "$build" && pwd)
sim=$build/bin/printer-sim
firmware=$(sed -n 's/^TALLOW_FIRMWARE_RAW_FILE:INTERNAL=//p' "$build/CMakeCache.txt")
[ -r "$firmware" ] || { echo "soak: cannot read the raw firmware '$firmware' named in $build/CMakeCache.txt" >&2; exit 2; }
expected=$(sha256sum "$firmware" | cut -d' ' -f1)
if [ "$real_clock" = 1 ]; then
  tallowctl=$build/bin/tallowctl
  clock=()
else
  tallowctl=$build/bin/test-seams/tallowctl
  clock=(TALLOW_TEST_CLOCK_RATE=50)
fi
for program in "$sim" "$tallowctl"; do
  [ -x "$program" ] || { echo "soak: $program is not built" >&2; exit 2; }
done

scratch=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
keep=0
trap 'stop_sim; [ "$keep" = 1 ] || rm -rf "$scratch"' EXIT

address_of() {
  case $1 in Ethernet1) echo "$network.1" ;; Ethernet2) echo "$network.2" ;; Ethernet3) echo "$network.3" ;; Ethernet4) echo "$network.4" ;; esac
}

# One install on a fresh printer; prints its line and appends "port-type
# pass seconds" to the tally.
install_once() {
  local port_type=$1 run=$2 dir=$scratch/$1-$2
  mkdir -p "$dir"
  mkdir -m 700 "$dir/runtime" "$dir/sim-runtime"
  local where=() target=()
  if [ "$port_type" = USB ] || [ "$port_type" = DLL_USB ]; then
    where=(--port-type "$port_type" --host-folder "$dir/host")
    target=("TALLOW_HOST=$dir/host")
  else
    local address; address=$(address_of "$port_type")
    where=(--port-type "$port_type" --address "$address")
    target=(TALLOW_HOST=)
    tool_address=(--address "$address")
  fi
  XDG_RUNTIME_DIR=$dir/sim-runtime "$sim" "${where[@]}" --install-polls 0 --record "$dir/record.jsonl" \
    --ready-file "$dir/ready" > "$dir/sim.log" 2>&1 < /dev/null &
  sim_pid=$!
  for _ in $(seq 500); do [ -e "$dir/ready" ] && break; kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.02; done
  local status=ok why= exit_code=-
  local start end
  start=$(date +%s.%N)
  if [ ! -e "$dir/ready" ]; then
    status=FAIL why="printer-sim did not start: $(head -c 300 "$dir/sim.log")"
  else
    local args=(--port-type "$port_type" --json install)
    if [ "$port_type" != USB ] && [ "$port_type" != DLL_USB ]; then args=("${tool_address[@]}" "${args[@]}"); fi
    set +e
    env LANGUAGE=en XDG_RUNTIME_DIR="$dir/runtime" "${target[@]}" "${clock[@]}" \
      timeout -k 5 300 "$tallowctl" "${args[@]}" > "$dir/out.json" 2> "$dir/err.txt" < /dev/null
    exit_code=$?
    set -e
  fi
  end=$(date +%s.%N)
  stop_sim
  if [ "$status" = ok ]; then
    local images got
    images=$(grep -c '"event":"image"' "$dir/record.jsonl" || true)
    got=$(sed -n 's/.*"event":"image".*"sha256":"\([0-9a-f]*\)".*/\1/p' "$dir/record.jsonl" | head -n 1)
    if [ "$exit_code" != 0 ]; then
      status=FAIL why="exit code $exit_code: $(tr '\n' ' ' < "$dir/err.txt" | head -c 300)"
    elif [ "$images" != 1 ]; then
      status=FAIL why="the printer received $images images"
    elif [ "$got" != "$expected" ]; then
      status=FAIL why="SHA-256 $got, not the raw firmware's"
    fi
  fi
  local seconds; seconds=$(awk "BEGIN { print $end - $start }")
  printf '%-9s %3d/%d  %-4s  %6.2f s  exit %s  %s\n' "$port_type" "$run" "$runs" "$status" "$seconds" "$exit_code" \
    "${why:-sha256 $expected}"
  echo "$port_type $([ "$status" = ok ] && echo 1 || echo 0) $seconds" >> "$scratch/tally"
  [ "$status" = ok ] && rm -rf "$dir"
  return 0
}

: > "$scratch/tally"
for port_type in $port_types; do
  case $port_type in Ethernet1|Ethernet2|Ethernet3|Ethernet4|USB|DLL_USB) ;; *) echo "soak: unknown port type $port_type" >&2; exit 2 ;; esac
  for run in $(seq "$runs"); do
    install_once "$port_type" "$run"
  done
done

if grep -q ' 0 ' "$scratch/tally"; then
  keep=1
  echo "soak: the failed installs' records and output are in $scratch" >&2
fi
echo
python3 - "$scratch/tally" "$port_types" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
print(f"{'port type':<10} {'runs':>5} {'passed':>7} {'median s':>9}")
total = passed = 0
for port_type in sys.argv[2].split():
    mine = [r for r in rows if r[0] == port_type]
    ok = sum(int(r[1]) for r in mine)
    total += len(mine); passed += ok
    median = statistics.median(float(r[2]) for r in mine) if mine else 0.0
    print(f"{port_type:<10} {len(mine):>5} {ok:>7} {median:>9.2f}")
print(f"{'all':<10} {total:>5} {passed:>7}")
sys.exit(0 if passed == total else 1)
PY
