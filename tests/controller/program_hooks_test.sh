#!/usr/bin/env bash
# The functions programs export for the controller library they load: the
# header that declares them and the build's list name the same ones, each
# program exports the hooks it is meant to and no other, and the library
# itself exports none (its copy of the platform code must find the
# program's, not its own).
#   program_hooks_test.sh <ProgramHooks.h> "<hook list>" <library> <program>=<hook,hook,...|none>...
set -u
header=$1
list=$2
library=$3
shift 3
fail=0

declared=$(grep -oE '\btallow_[a-z_]+\(' "$header" | tr -d '(' | LC_ALL=C sort -u)
listed=$(tr ' ;' '\n\n' <<<"$list" | grep -v '^$' | LC_ALL=C sort -u)
if [[ "$declared" != "$listed" ]]; then
  echo "the header declares and the build exports different hooks:"
  diff <(echo "$declared") <(echo "$listed")
  fail=1
fi

hooks_of() { # a binary's exported hooks, one per line
  nm -D --defined-only "$1" | awk '{ print $NF }' | grep -xE "$(paste -sd'|' <<<"$listed")" | LC_ALL=C sort
}

if [[ -n "$(hooks_of "$library")" ]]; then
  echo "$library exports hooks of its own: $(hooks_of "$library" | paste -sd' ')"
  fail=1
fi

for entry in "$@"; do
  program=${entry%%=*}
  wanted=${entry#*=}
  [[ "$wanted" == none ]] && wanted=""
  expected=$(tr ',' '\n' <<<"$wanted" | grep -v '^$' | LC_ALL=C sort)
  actual=$(hooks_of "$program")
  if [[ "$actual" != "$expected" ]]; then
    echo "$program exports [$(paste -sd' ' <<<"$actual")], not [$(paste -sd' ' <<<"$expected")]"
    fail=1
  fi
done
exit $fail
