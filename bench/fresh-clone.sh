#!/usr/bin/env bash
# Times the two commands as a newcomer meets them: a fresh clone of this
# checkout's HEAD, the compiler cache switched off, no display.
#
#   bench/fresh-clone.sh          both, each in a clone of its own
#   bench/fresh-clone.sh run      ./run until its first window opens
#   bench/fresh-clone.sh test     ./test
#
# Each phase is printed with its length as it ends, from the command's own
# output: install (the packages), configure, build, and for ./run the window,
# for ./test each preset's tests. The apt step counts only what is missing
# on this machine; on a machine that has everything it takes a second.
# What else runs on the machine meanwhile shows in the figures: say so when
# you quote them.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-both}
case "$what" in
  both|run|test) ;;
  *) echo "usage: bench/fresh-clone.sh [run|test]" >&2; exit 2 ;;
esac

scratch=$(mktemp -d /tmp/tallow-fresh.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export CCACHE_DISABLE=1
unset DISPLAY

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }'; }

# Reads a command's output line by line and closes a phase when its marker
# comes: `phase NAME` starts one, and the previous one's length is printed.
phase_name=""
phase_start=""
phase() {
  [ -n "$phase_name" ] && printf '  %-24s %5s s\n' "$phase_name" "$(since "$phase_start")"
  phase_name=$1
  phase_start=$(now)
}

fresh_clone() {
  local dir=$scratch/$1
  git clone -q --no-hardlinks "$repo" "$dir" || exit 1
  echo "$dir"
}

time_run() {
  local dir start
  dir=$(fresh_clone run)
  echo "./run in a fresh clone ($dir), compiler cache off:"
  start=$(now)
  phase install+configure
  local log=$scratch/run.log
  (cd "$dir" && ./run) >"$log" 2>&1 &
  local pid=$! seen_build=0 window=""
  # Follows the log rather than a pipe, so the run's own children never
  # hold the reader open.
  while kill -0 "$pid" 2>/dev/null || [ -s "$log" ]; do
    if [ $seen_build = 0 ] && grep -q '^\[1/' "$log"; then
      phase build; seen_build=1
    fi
    if [ -z "$window" ] && grep -q 'saved build/screenshots/1-first-page.png' "$log"; then
      # ./run takes the picture a second after the window shows.
      phase "rest of the run"
      window=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.0f", b - a - 1 }')
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  wait "$pid"
  local rc=$?
  phase ""
  grep -E 'exit code|accepted the firmware' "$log" | sed 's/^/  /'
  cp "$log" /tmp/tallow-fresh-run.log && echo "  its output: /tmp/tallow-fresh-run.log"
  if [ -n "$window" ]; then
    echo "  first window after about $window s (./run ended with $rc)"
  else
    echo "  no window: ./run ended with $rc; its output:"; tail -20 "$log" | sed 's/^/    /'
  fi
}

time_test() {
  local dir start
  dir=$(fresh_clone test)
  echo "./test in a fresh clone ($dir), compiler cache off:"
  start=$(now)
  phase install
  local log=$scratch/test.log
  (cd "$dir" && ./test) >"$log" 2>&1 &
  local pid=$! done_lines=0
  while :; do
    local lines
    lines=$(wc -l <"$log")
    if [ "$lines" -gt "$done_lines" ]; then
      while IFS= read -r line; do
        case "$line" in
          "=== "*": configure, build, test ===")
            preset=${line#=== }; preset=${preset%%:*}
            phase "$preset configure" ;;
          "[1/"*) [ "$phase_name" = "$preset configure" ] && phase "$preset build" ;;
          "Test project "*) phase "$preset tests" ;;
        esac
      done < <(sed -n "$((done_lines + 1)),${lines}p" "$log")
      done_lines=$lines
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
  done
  wait "$pid"
  local rc=$?
  phase ""
  grep -E 'tests passed|tests failed' "$log" | sed 's/^/  /'
  echo "  ./test took $(since "$start") s and ended with $rc"
  # The clone goes with the scratch folder; its output stays for reading.
  cp "$log" /tmp/tallow-fresh-test.log && echo "  its output: /tmp/tallow-fresh-test.log"
}

echo "machine: $(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
case "$what" in
  run) time_run ;;
  test) time_test ;;
  both) time_run; phase_name=""; time_test ;;
esac
