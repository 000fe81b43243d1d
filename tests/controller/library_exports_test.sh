#!/usr/bin/env bash
# The controller library's shared object shows exactly its plain C exports
# and carries its version record where readelf and strings find it.
#   library_exports_test.sh <libKX70Controller.so>
set -u
lib=$1
fail=0

expected=$(printf '%s\n' GetAPIVersion KX70ControllerAPI Open OpenSimulator Close GetStatus GetInkMode \
  GetReplotCount GetSheetSize | LC_ALL=C sort)
# Every defined dynamic symbol, whatever its type; the sanitizer build adds
# none of its own to the library.
actual=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | LC_ALL=C sort)
if [[ "$actual" != "$expected" ]]; then
  echo "exports differ:"
  diff <(echo "$expected") <(echo "$actual")
  fail=1
fi

record=$(readelf -p .kx70.version "$lib")
for field in 'FileDescription=KX70Controller' 'InternalName=KX70Controller' \
  'ProductName=KX70Controller Dynamic Link Library' 'FileVersion=1, 1, 1, 0' 'ProductVersion=1, 1, 1, 0'; do
  if ! grep -qF "  $field" <<<"$record"; then
    echo "version record lacks '$field'"
    fail=1
  fi
done
strings "$lib" | grep -qxF 'ProductName=KX70Controller Dynamic Link Library' || { echo "strings does not show the record"; fail=1; }

# Position-independent throughout: no text relocations.
if readelf -d "$lib" | grep -q TEXTREL; then
  echo "text relocations"
  fail=1
fi
exit $fail
