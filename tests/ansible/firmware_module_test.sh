#!/usr/bin/env bash
# The firmware module where no printer is needed to judge it: a task it
# refuses before tallowctl runs, a tallowctl that cannot be found, one that
# writes no result, one that refuses its command line, and what the module
# makes of tallowctl's results (played by a stand-in that prints a given
# JSON object and exits with a given code) in a real run and in check mode.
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

# The stand-in: prints $scratch/out.json, says $scratch/err.txt, exits with
# $scratch/rc.
fake=$scratch/fake-tallowctl
cat > "$fake" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" > "$scratch/args.txt"
cat "$scratch/out.json"; cat "$scratch/err.txt" >&2; exit \$(cat "$scratch/rc")
FAKE
chmod +x "$fake"

# module ARGS [--check]: the module's result as one JSON object on stdout.
module() {
  local args=$1; shift
  ansible localhost -c local -m corvex.printers.firmware -a "$args" "$@" > "$scratch/ad-hoc.txt" 2>&1 || true
  # oneline: "localhost | STATUS => {json}" or "localhost | STATUS! => {json}"
  sed -n 's/^localhost | \([A-Z]*\)!\? => \(.*\)$/{"status":"\1","result":\2}/p' "$scratch/ad-hoc.txt"
}

# ARGS | CHECK | tallowctl's rc | its JSON | its stderr | python test of r (status, result)
failed=0
while IFS='|' read -r args check rc json err expect; do
  [ -n "$args" ] || continue
  printf '%s' "$json" > "$scratch/out.json"; printf '%s' "$err" > "$scratch/err.txt"; echo "$rc" > "$scratch/rc"
  flags=()
  [ "$check" = check ] && flags=(--check)
  module "${args//FAKE/$fake}" "${flags[@]}" > "$scratch/result.json"
  if ! python3 - "$scratch/result.json" "$expect" <<'CHECK'; then
import json, sys
text = open(sys.argv[1]).read()
try:
    answer = json.loads(text)
except ValueError:
    print('no result: ' + text); sys.exit(1)
status, r = answer['status'], answer['result']
if not eval(sys.argv[2]):
    print('not %s: %s %s' % (sys.argv[2], status, json.dumps(r))); sys.exit(1)
CHECK
    echo "  case: $args ${flags[*]}"; cat "$scratch/ad-hoc.txt"; failed=1
  fi
done <<'CASES'
port_type=Ethernet1 tallowctl=FAKE|run|0|||status == 'FAILED' and 'address' in r['msg'] and 'cmd' not in r
address=192.0.2.1 port_type=Ethernet1 tallowctl=no-such-tallowctl|run|0|||status == 'FAILED' and 'no-such-tallowctl' in r['msg']
address=192.0.2.1 port_type=Ethernet1 tallowctl=FAKE|run|7||tallowctl: standard output: write: ENOSPC (No space left on device); the result is lost (exit code 0)|status == 'FAILED' and r['exit_code'] == 7 and r['outcome'] is None and 'ENOSPC' in r['msg']
address=192.0.2.1 port_type=Ethernet1 tallowctl=FAKE|run|0|{"command":"install","outcome":"installed","exit_code":0,"port_type":"Ethernet1","address":"192.0.2.1","checks":{"printer":"CHECK_OK","ready":"CHECK_OK","last_poll":"CHECK_OK"},"before":{"model":"KX-70","version":"1.10"},"after":{"model":"KX-70","version":"1.20"},"cancelled":null,"bytes_sent":10,"bytes_total":10,"polls":1,"max_polls":36,"elapsed_ms":9000}|The installation of firmware was successful.|status == 'CHANGED' and r['changed'] and r['before'] == {'model': 'KX-70', 'version': '1.10'} and r['after']['version'] == '1.20' and r['firmware_version'] == '1.20' and r['result']['bytes_sent'] == 10
address=192.0.2.1 port_type=Ethernet1 tallowctl=FAKE|run|6|{"command":"install","outcome":"up_to_date","exit_code":6,"port_type":"Ethernet1","address":"192.0.2.1","checks":{"printer":"CHECK_VERSION","ready":null,"last_poll":null},"before":{"model":"KX-70","version":"1.30"},"after":{"model":null,"version":null},"cancelled":null,"bytes_sent":0,"bytes_total":10,"polls":0,"max_polls":36,"elapsed_ms":9}|Current version is 1.30.|status == 'SUCCESS' and not r['changed'] and r['after'] == r['before'] and r['firmware_version'] == '1.30'
address=192.0.2.1 port_type=Ethernet1 tallowctl=FAKE|run|1|{"command":"install","outcome":"cancelled","exit_code":1,"port_type":"Ethernet1","address":"192.0.2.1","checks":{"printer":"CHECK_OK","ready":"CHECK_OK","last_poll":null},"before":{"model":"KX-70","version":"1.10"},"after":{"model":null,"version":null},"cancelled":"after_entry","bytes_sent":0,"bytes_total":10,"polls":0,"max_polls":36,"elapsed_ms":9}|tallowctl: stopped after the printer was put into update mode|status == 'FAILED' and r['outcome'] == 'cancelled' and r['exit_code'] == 1 and r['result']['cancelled'] == 'after_entry' and 'update mode' in r['msg']
address=192.0.2.1 port_type=Ethernet1 tallowctl=FAKE|check|0|{"command":"check","outcome":"ok","exit_code":0,"port_type":"Ethernet1","address":"192.0.2.1","checks":{"printer":"CHECK_IPL_MODE","ready":"CHECK_IPL_MODE"},"printer":{"model":"KX-70","version":"1.20"},"firmware":{"version":"1.20"}}||status == 'CHANGED' and r['outcome'] == 'ok' and r['before']['version'] == '1.20' and r['after']['version'] == '1.20'
address=192.0.2.1 port_type=Ethernet1 tallowctl=FAKE|check|6|{"command":"check","outcome":"up_to_date","exit_code":6,"port_type":"Ethernet1","address":"192.0.2.1","checks":{"printer":"CHECK_VERSION","ready":null},"printer":{"model":"KX-70","version":"1.20"},"firmware":{"version":"1.20"}}|Current version is 1.20.|status == 'SUCCESS' and not r['changed']
address=192.0.2.1 port_type=Ethernet1 tallowctl=FAKE|check|4|{"command":"check","outcome":"wrong_model","exit_code":4,"port_type":"Ethernet1","address":"192.0.2.1","checks":{"printer":"CHECK_WRONG_MODEL","ready":null},"printer":{"model":"ZX-1","version":"3.00"},"firmware":{"version":"1.20"}}|This printer (ZX-1) is not supported.|status == 'FAILED' and r['outcome'] == 'wrong_model' and r['msg'] == 'This printer (ZX-1) is not supported.' and r['system_error'] is None
CASES

# What the module passes on: the command, the port type, the address and the
# time-outs, in tallowctl's own words.
printf '%s' '{"command":"check","outcome":"up_to_date","exit_code":6,"port_type":"Ethernet3","address":"192.0.2.1","checks":{"printer":"CHECK_VERSION","ready":null},"printer":{"model":"KX-70","version":"1.20"},"firmware":{"version":"1.20"}}' > "$scratch/out.json"
echo 6 > "$scratch/rc"
module "address=192.0.2.1 port_type=Ethernet3 stall_timeout=90 snmp_timeout=700 tallowctl=$fake" --check > /dev/null
printf '%s\n' --json check --port-type Ethernet3 --address 192.0.2.1 --stall-timeout 90 --snmp-timeout 700 > "$scratch/args.expected"
diff -u "$scratch/args.expected" "$scratch/args.txt" || { echo "tallowctl's arguments (- expected, + given)"; failed=1; }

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
