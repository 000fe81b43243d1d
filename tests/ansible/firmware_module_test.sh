#!/usr/bin/env bash
# The firmware module where no printer is needed to judge it: a task it
# refuses before tallowctl runs, a tallowctl that cannot be found, the real
# one refusing its command line, and (firmware_module_test.py, over the
# module's own functions) what it makes of each kind of result tallowctl
# writes, in a real run and in check mode.
#
#   firmware_module_test.sh TALLOWCTL TARBALL SCRATCH
set -euo pipefail
tallowctl=$1 tarball=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/ansible-tmp" "$scratch/ansible-home" "$scratch/collections"
export ANSIBLE_LOCAL_TEMP="$scratch/ansible-tmp" ANSIBLE_HOME="$scratch/ansible-home" LANGUAGE=en
export ANSIBLE_CONFIG="$scratch/none.cfg" ANSIBLE_COLLECTIONS_PATH="$scratch/collections" ANSIBLE_NOCOLOR=1
export ANSIBLE_LOAD_CALLBACK_PLUGINS=1 ANSIBLE_STDOUT_CALLBACK=oneline ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3

ansible-galaxy collection install -p "$scratch/collections" "$tarball" > "$scratch/install.log" 2>&1 ||
  { echo "ansible-galaxy collection install failed:"; cat "$scratch/install.log"; exit 1; }

# module ARGS: the module's result as one JSON object on stdout.
module() {
  ansible localhost -c local -m corvex.printers.firmware -a "$1" > "$scratch/ad-hoc.txt" 2>&1 || true
  # oneline: "localhost | STATUS => {json}" or "localhost | STATUS! => {json}"
  sed -n 's/^localhost | \([A-Z]*\)!\? => \(.*\)$/{"status":"\1","result":\2}/p' "$scratch/ad-hoc.txt"
}

failed=0
# How the module judges each kind of result tallowctl writes, and the
# command line it builds: its own functions, fed tallowctl's objects.
/usr/bin/python3 "$(dirname "$0")/firmware_module_test.py" \
  "$scratch/collections/ansible_collections/corvex/printers/plugins/modules/firmware.py" || failed=1

# Refused before tallowctl runs: a network port type without an address,
# and a tallowctl that is not there.
while IFS='|' read -r args expect; do
  [ -n "$args" ] || continue
  module "$args" > "$scratch/result.json"
  python3 - "$scratch/result.json" "$expect" <<'CHECK' || { echo "  case: $args"; cat "$scratch/ad-hoc.txt"; failed=1; }
import json, sys
answer = json.load(open(sys.argv[1]))
status, r = answer['status'], answer['result']
assert eval(sys.argv[2]), (sys.argv[2], status, r)
CHECK
done <<'CASES'
port_type=Ethernet1|status == 'FAILED' and 'address' in r['msg'] and 'cmd' not in r
address=192.0.2.1 port_type=Ethernet1 tallowctl=no-such-tallowctl|status == 'FAILED' and 'no-such-tallowctl' in r['msg']
CASES

# The real tallowctl refuses USB with an address: its exit code 3 and reason.
module "address=192.0.2.1 port_type=USB tallowctl=$tallowctl" > "$scratch/result.json"
python3 - "$scratch/result.json" <<'CHECK' || { cat "$scratch/ad-hoc.txt"; failed=1; }
import json, sys
answer = json.load(open(sys.argv[1]))
r = answer['result']
assert answer['status'] == 'FAILED' and r['exit_code'] == 3 and r['outcome'] == 'bad_arguments', r
assert r['result']['error'] and r['result']['error'] in r['msg'], r
CHECK

[ "$failed" = 0 ] || exit 1
echo "the module's refusals and its reading of tallowctl's results hold"
