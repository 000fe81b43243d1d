#!/usr/bin/env bash
# The corvex.printers collection as a user gets it: its tarball installed into
# a private collections path, its documentation through ansible-doc, and the
# playbook docs/ansible/firmware.yml over four simulated printers, two that
# need the firmware, one up to date and one not ready. Check mode sends
# nothing and says which two would change; a real run installs exactly the
# build's raw firmware on those two; a second run changes nothing; the printer
# that is not ready fails every run, alone, with tallowctl's message.
#
# The inventory is either static (printer_address and printer_port_type per
# host) or the collection's inventory plugin sweeping the printers' /24 with
# tallowctl discover, whose facts and groups are checked first.
#
#   collection_test.sh static|plugin TALLOWCTL PRINTER_SIM TARBALL RAW_FIRMWARE PLAYBOOK SCRATCH
set -euo pipefail
mode=$1 tallowctl=$2 printer_sim=$3 tarball=$4 firmware=$5 playbook=$6 scratch=$7

# Lane 85 is these tests' alone: 127.85.1.x the static inventory's printers,
# 127.85.2.x the plugin's, so both tests run at once.
case $mode in
  static) network=127.85.1 ;;
  plugin) network=127.85.2 ;;
  *) echo "usage: $0 static|plugin ..." >&2; exit 2 ;;
esac

rm -rf "$scratch"
mkdir -p "$scratch/ansible-tmp" "$scratch/ansible-home" "$scratch/runtime" "$scratch/collections"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_STATE_HOME="$scratch/state" LANGUAGE=en
export ANSIBLE_LOCAL_TEMP="$scratch/ansible-tmp" ANSIBLE_HOME="$scratch/ansible-home"
export ANSIBLE_CONFIG="$scratch/none.cfg" ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_RETRY_FILES_ENABLED=False
export ANSIBLE_COLLECTIONS_PATH="$scratch/collections" ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
export ANSIBLE_INVENTORY_ENABLED=corvex.printers.printers,ansible.builtin.yaml


# --- the collection, installed from its tarball ---------------------------------
ansible-galaxy collection install -p "$scratch/collections" "$tarball" > "$scratch/install.log" 2>&1 ||
  { echo "ansible-galaxy collection install failed:"; cat "$scratch/install.log"; exit 1; }
for kind in module inventory; do
  name=corvex.printers.firmware
  [ "$kind" = inventory ] && name=corvex.printers.printers
  ansible-doc -t "$kind" "$name" > "$scratch/doc-$kind.txt" 2>&1 ||
    { echo "ansible-doc -t $kind $name failed:"; cat "$scratch/doc-$kind.txt"; exit 1; }
done
# The option tables and the returned values came through, not a bare name.
for want in "port_type" "check mode" "firmware_version" "system_error"; do
  grep -q "$want" "$scratch/doc-module.txt" || { echo "ansible-doc of the module lacks '$want':"; cat "$scratch/doc-module.txt"; exit 1; }
done
for want in "ranges" "needs_update" "port_type_unknown" "keyed_groups"; do
  grep -q "$want" "$scratch/doc-inventory.txt" || { echo "ansible-doc of the plugin lacks '$want':"; cat "$scratch/doc-inventory.txt"; exit 1; }
done

# --- the printers -----------------------------------------------------------------
# name, port type, and the printer's own options.
names=(old-lpr old-records current not-ready)
types=(Ethernet1 Ethernet2 Ethernet3 Ethernet1)
# discover tells Ethernet3 from Ethernet4 only by the build's own port type:
# a build of one of them sees its own, any other build cannot tell (null), and
# the playbook skips that printer rather than guess.
own_type=$("$tallowctl" --version | sed -n 's/.*port type //p')
case $own_type in
  Ethernet3|Ethernet4) types[2]=$own_type vanta_type=$own_type current="up_to_date,unchanged,1.20,1.20" ;;
  *) vanta_type=null current="up_to_date,unchanged,1.20,1.20"
     [ "$mode" = plugin ] && current=skipped ;;
esac
options=("--version 1.10" "--version 1.10" "--version 1.20" "--version 1.10 --not-ready")
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
for i in "${!names[@]}"; do
  # shellcheck disable=SC2086
  "$printer_sim" --address "$network.$((i + 1))" --port-type "${types[$i]}" ${options[$i]} --install-polls 0 \
    --record "$scratch/record-${names[$i]}.jsonl" --ready-file "$scratch/ready-$i" > "$scratch/sim-$i.log" 2>&1 &
  pids+=($!)
done
for i in "${!names[@]}"; do
  for _ in $(seq 100); do [ -e "$scratch/ready-$i" ] && break; sleep 0.1; done
  [ -e "$scratch/ready-$i" ] || { echo "printer-sim ${names[$i]} did not start:"; cat "$scratch/sim-$i.log"; exit 1; }
done

# What tallowctl itself says of the printers that fail (the one not ready,
# and in the static inventory one at an address where none answers): their
# hosts must fail with its message, outcome, exit code and system error.
"$tallowctl" --json --port-type Ethernet1 --address "$network.4" check > "$scratch/reference-not-ready.json" \
  2> "$scratch/reference-not-ready.err" && exit 1
"$tallowctl" --json --port-type Ethernet3 --address "$network.5" --snmp-timeout 50 check \
  > "$scratch/reference-absent.json" 2> "$scratch/reference-absent.err" && exit 1

# Host names: the static inventory's own; the plugin's are the addresses.
hosts=()
if [ "$mode" = static ]; then
  inventory=$scratch/printers.yml
  {
    echo "printers:"
    echo "  hosts:"
    for i in "${!names[@]}"; do
      echo "    ${names[$i]}: {printer_address: $network.$((i + 1)), printer_port_type: ${types[$i]}}"
    done
    echo "    absent: {printer_address: $network.5, printer_port_type: Ethernet3, printer_snmp_timeout: 50}"
  } > "$inventory"
  hosts=("${names[@]}")
else
  inventory=$scratch/lab.printers.yml
  cat > "$inventory" <<INVENTORY
plugin: corvex.printers.printers
ranges: [$network.0/24]
tallowctl: $tallowctl
keyed_groups:
  - key: printer_model
    prefix: model
INVENTORY
  for i in "${!names[@]}"; do hosts+=("$network.$((i + 1))"); done
  ansible-inventory -i "$inventory" --list > "$scratch/inventory.json" 2> "$scratch/inventory.err" ||
    { echo "ansible-inventory failed:"; cat "$scratch/inventory.err"; exit 1; }
  python3 - "$scratch/inventory.json" "$network" "$vanta_type" <<'CHECK'
import json, sys
inventory, network = json.load(open(sys.argv[1])), sys.argv[2]
vanta_type = None if sys.argv[3] == 'null' else sys.argv[3]
hostvars = inventory['_meta']['hostvars']
a = lambda n: '%s.%d' % (network, n)
def members(group):
    return sorted(inventory.get(group, {}).get('hosts', []))
expected_groups = {
    'printers': [a(1), a(2), a(3), a(4)],
    'family_lpr': [a(1), a(2), a(4)],
    'family_vanta_quill': [a(3)],
    'needs_update': [a(1), a(2), a(4)],
    'up_to_date': [a(3)],
    'model_KX_70': [a(1), a(2), a(3), a(4)],
    'port_type_unknown': [] if vanta_type else [a(3)],
}
faults = ['group %s: %s, expected %s' % (g, members(g), sorted(h))
          for g, h in expected_groups.items() if members(g) != sorted(h)]
# The documented groups exist with no printer in them, for plays' patterns.
faults += ['no group %s' % g for g in ('family_usb', 'family_spooler') if g not in inventory['all']['children']]
expected_vars = {
    a(1): ('Ethernet1', 'lpr', '1.10', True, True),
    a(2): ('Ethernet2', 'lpr', '1.10', True, True),
    # Ethernet3 and Ethernet4 read readiness alike, so it is known either way.
    a(3): (vanta_type, 'vanta-quill', '1.20', True, False),
    a(4): ('Ethernet1', 'lpr', '1.10', False, True),
}
for host, (port_type, family, version, ready, update) in expected_vars.items():
    got = hostvars.get(host, {})
    want = {'printer_address': host, 'printer_port_type': port_type, 'printer_family': family,
            'printer_model': 'KX-70', 'printer_version': version, 'printer_ipl': False,
            'printer_ready': ready, 'printer_needs_update': update, 'ansible_connection': 'local'}
    for key, value in want.items():
        if got.get(key) != value:
            faults.append('%s: %s is %r, expected %r' % (host, key, got.get(key), value))
if faults:
    print('the inventory is not what discover found:\n  ' + '\n  '.join(faults))
    print(json.dumps(inventory, indent=1))
    sys.exit(1)
CHECK
fi

# --- the playbook -------------------------------------------------------------------
# Each run's task results go to NAME.jsonl (callback_plugins/task_results.py);
# the checker below reads each host's.
ANSIBLE_CALLBACK_PLUGINS=$(cd "$(dirname "$0")" && pwd)/callback_plugins
export ANSIBLE_CALLBACK_PLUGINS ANSIBLE_CALLBACKS_ENABLED=task_results
run() {
  local name=$1; shift
  # ansible-playbook ends with 2 when a host failed, as the printer that is
  # not ready does in every run; the results say the rest.
  TASK_RESULTS_FILE="$scratch/$name.jsonl" ansible-playbook -i "$inventory" "$playbook" "$@" \
    > "$scratch/$name.log" 2>&1 || true
}

# expect RUN HOST=OUTCOME,CHANGED,BEFORE,AFTER ...: each host's firmware task;
# HOST=failed:REFERENCE for a host that fails as tallowctl's own run
# reference-REFERENCE.{json,err} did. In the static inventory the host
# "absent" fails too, with the system error of an SNMP query no one answered.
expect() {
  local name=$1; shift
  [ "$mode" = static ] && set -- "$@" "absent=failed:absent"
  python3 - "$scratch/$name.jsonl" "$scratch" "$@" <<'CHECK' || { cat "$scratch/$name.log"; exit 1; }
import json, os, sys
path, scratch, expectations = sys.argv[1], sys.argv[2], sys.argv[3:]
results = [json.loads(line) for line in open(path)] if os.path.exists(path) else []
task = {r['host']: dict(r['result'], status=r['status']) for r in results
        if r['task'] == "Bring the printer to this build's firmware"}
faults = []
for expectation in expectations:
    host, facts = expectation.split('=')
    got = task.get(host)
    if got is None:
        faults.append('%s: no result' % host)
        continue
    if facts == 'skipped':
        if got['status'] != 'skipped':
            faults.append('%s: expected to be skipped: %s' % (host, json.dumps(got)))
        continue
    if facts.startswith('failed:'):
        reference = os.path.join(scratch, 'reference-' + facts.split(':')[1])
        own = json.load(open(reference + '.json'))
        want = ('failed', open(reference + '.err').read().strip(), own['outcome'], own['exit_code'],
                own.get('system_error'))
        have = (got['status'], got.get('msg'), got.get('outcome'), got.get('exit_code'), got.get('system_error'))
        if have != want:
            faults.append('%s: (status, msg, outcome, exit_code, system_error) %s, expected %s' % (host, have, want))
        continue
    outcome, changed, before, after = facts.split(',')
    want = ('ok', outcome, changed == 'changed', before, after, after)
    have = (got['status'], got.get('outcome'), got.get('changed'), got.get('before', {}).get('version'),
            got.get('after', {}).get('version'), got.get('firmware_version'))
    if have != want:
        faults.append('%s: (status, outcome, changed, before, after, firmware_version) %s, expected %s'
                      % (host, have, want))
extra = sorted(set(task) - {e.split('=')[0] for e in expectations})
if extra:
    faults.append('results for hosts not expected: %s' % extra)
if faults:
    print('%s:\n  %s' % (path, '\n  '.join(faults))); sys.exit(1)
CHECK
}

# No entry and no image reached any printer.
expect_untouched() {
  local name
  for name in "${names[@]}"; do
    if grep -Eq '"event":"(entry|image)"' "$scratch/record-$name.jsonl"; then
      echo "$1: printer $name was sent an entry or an image:"; grep -E '"event":"(entry|image)"' "$scratch/record-$name.jsonl"; exit 1
    fi
  done
}

h=("${hosts[@]}")
run check --check --diff -e "tallowctl_path=$tallowctl"
expect check "${h[0]}=ok,changed,1.10,1.20" "${h[1]}=ok,changed,1.10,1.20" \
  "${h[2]}=$current" "${h[3]}=failed:not-ready"
expect_untouched "check mode"

run install -e "tallowctl_path=$tallowctl"
expect install "${h[0]}=installed,changed,1.10,1.20" "${h[1]}=installed,changed,1.10,1.20" \
  "${h[2]}=$current" "${h[3]}=failed:not-ready"
# The two old printers took one image each, byte for byte the build's raw
# firmware (printer-sim names an image by its SHA-256); the others none.
expected_sha=$(sha256sum "$firmware" | cut -d' ' -f1)
for name in old-lpr old-records; do
  got=$(sed -n 's/.*"event":"image".*"sha256":"\([0-9a-f]*\)".*/\1/p' "$scratch/record-$name.jsonl")
  [ "$got" = "$expected_sha" ] || { echo "printer $name received images [$got], expected one of sha256 $expected_sha"; exit 1; }
done
for name in current not-ready; do
  ! grep -q '"event":"image"' "$scratch/record-$name.jsonl" || { echo "printer $name was sent an image"; exit 1; }
done

# The simulated printers now run 1.20, as the plugin's next sweep sees.
if [ "$mode" = plugin ]; then
  ansible-inventory -i "$inventory" --graph needs_update > "$scratch/after.graph" 2>&1
  if ! grep -q "$network\.4\b" "$scratch/after.graph" || grep -Eq "$network\.[123]\b" "$scratch/after.graph"; then
    echo "after the install, needs_update should hold only the printer that is not ready:"; cat "$scratch/after.graph"; exit 1
  fi
fi

# The module's default, tallowctl found in PATH.
PATH="$(dirname "$tallowctl"):$PATH" run again
expect again "${h[0]}=up_to_date,unchanged,1.20,1.20" "${h[1]}=up_to_date,unchanged,1.20,1.20" \
  "${h[2]}=$current" "${h[3]}=failed:not-ready"
for name in old-lpr old-records; do
  images=$(grep -c '"event":"image"' "$scratch/record-$name.jsonl" || true)
  [ "$images" = 1 ] || { echo "printer $name received $images images in all, expected 1"; exit 1; }
done
echo "$mode inventory: check mode sent nothing, the install sent the raw firmware to the two old printers, the second run changed nothing"
