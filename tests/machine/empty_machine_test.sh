#!/usr/bin/env bash
# Without TALLOW_HOST the USB builds look at the real machine. On one without
# a USB printer (an empty umockdev testbed) and without a print queue (a CUPS
# socket nobody serves), tallowctl says the printer is not found, as the
# window would, and ends with exit code 4: no crash, no hang.
set -uo pipefail
umockdev_run=$1 tallowctl=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch/runtime" && chmod 700 "$scratch/runtime"
expected=$'Cannot find a printer.\nConnect USB cable with PC and printer or turn on main power switch.'
status=0
for type in USB DLL_USB; do
  env -u TALLOW_HOST LANGUAGE=en XDG_RUNTIME_DIR="$scratch/runtime" CUPS_SERVER="$scratch/no-cupsd.sock" \
    timeout 120 "$umockdev_run" -- "$tallowctl" --port-type "$type" --json check \
    >"$scratch/$type.out" 2>"$scratch/$type.err"
  code=$?
  err=$(cat "$scratch/$type.err")
  if [ "$code" -ne 4 ] || [ "$err" != "$expected" ] || ! grep -q '"outcome":"printer_not_found"' "$scratch/$type.out"; then
    echo "$type: exit code $code (expected 4)"; echo "--- stderr"; cat "$scratch/$type.err"
    echo "--- stdout"; cat "$scratch/$type.out"; status=1
  fi
done
exit $status
