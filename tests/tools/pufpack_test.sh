#!/usr/bin/env bash
# pufpack as a user runs it: demo, info, pack, unpack, and its refusals.
set -euo pipefail
pufpack=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$pufpack" demo demo.raw
[ "$(stat -c %s demo.raw)" -eq 1300000 ] || fail "demo size"
[ "$("$pufpack" info demo.raw)" = "70168 120" ] || fail "info of demo"
"$pufpack" demo again.raw
cmp -s demo.raw again.raw || fail "demo is not deterministic"
"$pufpack" demo other.raw --model-code 123 --version 2.05 --size 4096
[ "$("$pufpack" info other.raw)" = "123 205" ] || fail "info of other demo"

"$pufpack" pack demo.raw demo.puf
[ "$(stat -c %s demo.puf)" -eq 1300001 ] || fail "resource is raw + sum byte"
cmp -s demo.raw demo.puf && fail "pack did not scramble"
"$pufpack" unpack demo.puf payload.raw
cmp -s demo.raw payload.raw || fail "unpack is not the raw image"
[ "$("$pufpack" info payload.raw)" = "70168 120" ] || fail "info of payload"

# A damaged resource fails the sum test with a clear message.
cp demo.puf damaged.puf
printf '\x55' | dd of=damaged.puf bs=1 seek=1000 conv=notrunc status=none
if "$pufpack" unpack damaged.puf out.raw 2>err.txt; then fail "damaged resource unpacked"; fi
grep -q "damaged.puf: integrity test failed" err.txt || fail "message: $(cat err.txt)"

# info reads a packed resource too, through its unpacking: the same answer
# as for the raw image, and a damaged one fails the sum test.
[ "$("$pufpack" info demo.puf)" = "70168 120" ] || fail "info of the packed resource"
if "$pufpack" info damaged.puf 2>err.txt; then fail "info of a damaged resource"; fi
grep -q "damaged.puf: a packed resource whose integrity test failed" err.txt || fail "message: $(cat err.txt)"

# A file too short for the 32-byte header is refused, not read as far as it
# goes; the header alone is enough.
for size in 10 31; do
    head -c $size demo.raw > short.raw
    if "$pufpack" info short.raw 2>err.txt; then fail "info of $size bytes"; fi
    grep -q "short.raw: too short for a firmware header ($size bytes, 32 needed)" err.txt || fail "message: $(cat err.txt)"
done
head -c 32 demo.raw > header.raw
[ "$("$pufpack" info header.raw)" = "70168 120" ] || fail "info of the header alone"

# Only the header is read: an endless file ends at once (the limit is only
# there so that a fault cannot hang the suite).
if timeout 60 "$pufpack" info /dev/zero 2>err.txt; then fail "info of /dev/zero"; fi
grep -q '/dev/zero: no "PUF1" header' err.txt || fail "message: $(cat err.txt)"

# pack refuses an empty file, and warns about input without a header but
# packs it (tests need refused images).
: > empty.raw
if "$pufpack" pack empty.raw empty.puf 2>err.txt; then fail "pack of an empty file"; fi
grep -q "empty.raw: empty file: nothing to pack" err.txt || fail "message: $(cat err.txt)"
head -c 100 /dev/zero > zeros.raw
"$pufpack" pack zeros.raw zeros.puf 2>err.txt || fail "pack without a header"
grep -q 'warning: zeros.raw: no "PUF1" header' err.txt || fail "message: $(cat err.txt)"
"$pufpack" pack demo.raw again.puf 2>err.txt && [ ! -s err.txt ] || fail "pack of a good image warned: $(cat err.txt)"

"$pufpack" --help >out.txt 2>err.txt || fail "--help exit code"
grep -q "usage: pufpack pack RAW OUT" out.txt && [ ! -s err.txt ] || fail "--help goes to standard output"

# Refusals: no header, missing file, bad usage, bad demo options.
head -c 100 /dev/zero > zeros.bin
if "$pufpack" info zeros.bin 2>err.txt; then fail "info of zeros"; fi
grep -q 'no "PUF1" header' err.txt || fail "message: $(cat err.txt)"
if "$pufpack" unpack missing.puf out.raw 2>err.txt; then fail "missing file"; fi
grep -q "missing.puf: open: No such file or directory" err.txt || fail "message: $(cat err.txt)"
set +e
"$pufpack" frobnicate 2>/dev/null; [ $? -eq 2 ] || fail "usage exit code"
"$pufpack" demo x.raw --model-code 1234567 2>/dev/null; [ $? -eq 1 ] || fail "7-digit model code"
set -e
echo "pufpack: all checks passed"
