#!/usr/bin/env bash
# A real fuzzing campaign, outside CI: every fuzz target of the sanitizer
# build runs for SECONDS (default 600) from its seed corpus, JOBS targets at
# a time; then each target's corpus is minimised back into fuzz/corpus/
# (-merge=1), so CI's bounded replay starts from everything the campaign
# reached. Prints one table row per target: run time, executions, edge
# coverage, features, corpus size before and after, and any finding.
#
#   fuzz/campaign.sh [BUILD_DIR] [SECONDS] [JOBS] [TARGET...]
#
# Findings (crash-*, leak-*, timeout-*, oom-*) are kept in
# BUILD_DIR/fuzz-campaign/<target>/ and make the script exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-sanitize} seconds=${2:-600} jobs=${3:-2}
shift $(( $# < 3 ? $# : 3 ))
work=$build/fuzz-campaign
mkdir -p "$work"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

run_one() {
  local t=$1 dir=$work/$1
  rm -rf "$dir"; mkdir -p "$dir/corpus" "$dir/bin"
  # A copy of the binary: the build tree may be rebuilt while this runs.
  cp "$build/bin/$t" "$dir/bin/$t"
  local seeds=0
  [ -d "fuzz/corpus/$t" ] && seeds=$(find "fuzz/corpus/$t" -type f | wc -l)
  local start=$SECONDS
  (cd "$dir" && ./bin/$t -max_total_time="$seconds" -max_len=4096 -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$PWD/" corpus "$OLDPWD/fuzz/corpus/$t" > log 2>&1) || true
  local took=$(( SECONDS - start ))
  local runs cov ft
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  # Minimise: the seeds and everything found, into a fresh folder, which
  # then replaces the seed corpus.
  mkdir -p "$dir/min"
  (cd "$dir" && ./bin/$t -merge=1 -max_len=4096 -timeout=25 min corpus "$OLDPWD/fuzz/corpus/$t" > merge.log 2>&1) || true
  local kept
  kept=$(find "$dir/min" -type f | wc -l)
  local findings
  findings=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$findings" -eq 0 ] && [ "$kept" -gt 0 ]; then
    rm -rf "fuzz/corpus/$t"; mkdir -p "fuzz/corpus/$t"; cp "$dir/min"/* "fuzz/corpus/$t/"
  fi
  printf '| %s | %d s | %s | %s | %s | %d → %d | %s |\n' "$t" "$took" "${runs:-?}" "${cov:-?}" "${ft:-?}" \
    "$seeds" "$kept" "$([ "$findings" -eq 0 ] && echo none || echo "$findings (see $dir)")" > "$dir/row"
}

pids=()
for t in "${targets[@]}"; do
  [ -x "$build/bin/$t" ] || { echo "fuzz/campaign.sh: $build/bin/$t is not built" >&2; exit 3; }
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
done
wait

echo "| target | run time | executions | edges (cov) | features (ft) | corpus: seeds → minimised | findings |"
echo "|---|---|---|---|---|---|---|"
status=0
for t in "${targets[@]}"; do
  cat "$work/$t/row"
  grep -q '| none |$' "$work/$t/row" || status=1
done
exit $status
