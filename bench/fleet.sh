#!/usr/bin/env bash
# A fleet install of 8 simulated printers (--parallel 8) against one
# printer's install, whole processes timed by hyperfine in one run; prints
# both medians and their ratio (target: the fleet within 1.5x of one
# printer). Every run gets freshly started printers: a printer that took the
# image runs the new version, and a second install would find nothing to do.
#
#   bench/fleet.sh [BUILD_DIR] [RUNS]        (needs root: the printers' ports are below 1024)
set -euo pipefail

if [ "${1:-}" = "--restart-sims" ]; then
  # Called by hyperfine before each run: the printers, fresh.
  scratch=$2 sim=$3
  if [ -e "$scratch/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$scratch/pids"
    while read -r pid; do while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done; done < "$scratch/pids"
  fi
  : > "$scratch/pids"
  for i in 1 2 3 4 5 6 7 8; do
    rm -f "$scratch/ready-$i"
    "$sim" --address "127.40.0.$i" --port-type Ethernet1 --install-polls 1 \
      --ready-file "$scratch/ready-$i" > "$scratch/sim-$i.log" 2>&1 < /dev/null &
    echo $! >> "$scratch/pids"
  done
  for i in 1 2 3 4 5 6 7 8; do
    for _ in $(seq 200); do [ -e "$scratch/ready-$i" ] && break; sleep 0.05; done
    [ -e "$scratch/ready-$i" ] || { cat "$scratch/sim-$i.log" >&2; exit 1; }
  done
  exit 0
fi

build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
tallowctl="$build/bin/tallowctl"
sim="$build/bin/printer-sim"
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
scratch=$(mktemp -d)
mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime"
# The fleet's results folders go with the scratch folder, not into $HOME.
export XDG_STATE_HOME="$scratch/state"
trap '[ -e "$scratch/pids" ] && while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$scratch/pids"; rm -rf "$scratch"' EXIT

addresses=()
for i in 1 2 3 4 5 6 7 8; do addresses+=(--address "127.40.0.$i"); done
prepare="bash $self --restart-sims $scratch $sim"

hyperfine -N --runs "$runs" --export-json "$scratch/times.json" \
  --prepare "$prepare" -n "one printer" "$tallowctl --port-type Ethernet1 --address 127.40.0.1 install" \
  --prepare "$prepare" -n "8 printers, --parallel 8" \
  "$tallowctl --port-type Ethernet1 ${addresses[*]} --parallel 8 install"

python3 - "$scratch/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
one, fleet = (r["median"] for r in results)
print(f"median: one printer {one:.2f} s, 8 printers {fleet:.2f} s, ratio {fleet / one:.2f} (target <= 1.5)")
PY
