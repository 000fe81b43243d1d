#!/usr/bin/env bash
# The collection's inventory plugin over what `tallowctl discover --json`
# writes, played by a stand-in that prints data/discover.jsonl (every family,
# a port type that cannot be told, an unreadable version, IPL mode, a device
# of another model, the local USB and spooler printers) and keeps its
# arguments: the hosts, groups and hostvars the plugin makes of it, the
# options it passes on, a failed discover reported with tallowctl's message,
# and a cached inventory read again without a sweep.
#
#   inventory_plugin_test.sh TARBALL SCRATCH
set -euo pipefail
tarball=$1 scratch=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/ansible-tmp" "$scratch/ansible-home" "$scratch/collections"
export ANSIBLE_LOCAL_TEMP="$scratch/ansible-tmp" ANSIBLE_HOME="$scratch/ansible-home"
export ANSIBLE_CONFIG="$scratch/none.cfg" ANSIBLE_COLLECTIONS_PATH="$scratch/collections" ANSIBLE_NOCOLOR=1
export ANSIBLE_INVENTORY_ENABLED=corvex.printers.printers
# A source the plugin cannot read is an error, not a warning and an empty inventory.
export ANSIBLE_INVENTORY_UNPARSED_FAILED=True ANSIBLE_INVENTORY_ANY_UNPARSED_IS_FAILED=True

ansible-galaxy collection install -p "$scratch/collections" "$tarball" > "$scratch/install.log" 2>&1 ||
  { echo "ansible-galaxy collection install failed:"; cat "$scratch/install.log"; exit 1; }

# The stand-in: its arguments, one a line, to args.txt; then the fixture, or
# with fail.txt present that file's text on standard error and exit code 3.
fake=$scratch/tallowctl
cat > "$fake" <<FAKE
#!/bin/sh
printf '%s\n' "\$@" > "$scratch/args.txt"
if [ -e "$scratch/fail.txt" ]; then cat "$scratch/fail.txt" >&2; exit 3; fi
cat "$here/data/discover.jsonl"
FAKE
chmod +x "$fake"

cat > "$scratch/lab.printers.yml" <<INVENTORY
plugin: corvex.printers.printers
ranges: [10.1.2.0/24, 10.1.3.1-10.1.3.9]
tallowctl: $fake
rate: 100
timeout: 300
retries: 2
compose:
  printer_label: printer_model ~ '@' ~ inventory_hostname
keyed_groups:
  - key: printer_port_type
    prefix: port
cache: true
cache_plugin: ansible.builtin.jsonfile
cache_connection: $scratch/cache
INVENTORY

check_inventory() {
  local listing=$1
  python3 - "$listing" <<'CHECK'
import json, sys
inventory = json.load(open(sys.argv[1]))
hostvars = inventory['_meta']['hostvars']
usb, spooler = '/dev/bus/usb/001/004', 'Corvex_KX-70'
def members(group):
    return sorted(inventory.get(group, {}).get('hosts', []))
groups = {
    'printers': ['10.1.2.3', '10.1.2.4', '10.1.2.5', '10.1.2.6', usb, spooler],
    'family_lpr': ['10.1.2.3', '10.1.2.5', '10.1.2.6'],
    'family_vanta_quill': ['10.1.2.4'],
    'family_usb': [usb],
    'family_spooler': [spooler],
    'needs_update': ['10.1.2.3', '10.1.2.5', usb],
    'up_to_date': ['10.1.2.4', spooler],
    'port_type_unknown': ['10.1.2.4'],
    'port_Ethernet1': ['10.1.2.3', '10.1.2.6'],
    'port_Ethernet2': ['10.1.2.5'],
}
faults = ['group %s: %s, expected %s' % (g, members(g), sorted(h)) for g, h in groups.items() if members(g) != sorted(h)]
# address, port type, family, version, ipl, ready, needs update
facts = {
    '10.1.2.3': ('10.1.2.3', 'Ethernet1', 'lpr', '1.10', False, True, True),
    '10.1.2.4': ('10.1.2.4', None, 'vanta-quill', '1.20', False, None, False),
    '10.1.2.5': ('10.1.2.5', 'Ethernet2', 'lpr', '1.10', True, True, True),
    '10.1.2.6': ('10.1.2.6', 'Ethernet1', 'lpr', None, False, True, None),
    usb: (None, 'USB', 'usb', '1.10', False, True, True),
    spooler: (None, 'DLL_USB', 'spooler', '1.20', False, True, False),
}
names = ('printer_address', 'printer_port_type', 'printer_family', 'printer_version', 'printer_ipl',
         'printer_ready', 'printer_needs_update')
for host, values in facts.items():
    got = hostvars.get(host)
    if got is None:
        faults.append('%s: not a host' % host)
        continue
    want = dict(zip(names, values), printer_model='KX-70', ansible_connection='local',
                printer_label='KX-70@' + host)
    if host in (usb, spooler):
        want['printer_device'] = host
    elif 'printer_device' in got:
        faults.append('%s: a network printer with printer_device' % host)
    for key, value in want.items():
        if key not in got or got[key] != value:
            faults.append('%s: %s is %r, expected %r' % (host, key, got.get(key, '(missing)'), value))
if '10.1.2.9' in hostvars:
    faults.append('10.1.2.9, of another model, is a host')
if faults:
    print('\n'.join(faults)); print(json.dumps(inventory, indent=1)); sys.exit(1)
CHECK
}

ansible-inventory -i "$scratch/lab.printers.yml" --list > "$scratch/list.json" 2> "$scratch/list.err" ||
  { echo "ansible-inventory failed:"; cat "$scratch/list.err"; exit 1; }
check_inventory "$scratch/list.json"
printf '%s\n' discover 10.1.2.0/24 10.1.3.1-10.1.3.9 --json --rate 100 --timeout 300 --retries 2 > "$scratch/args.expected"
diff -u "$scratch/args.expected" "$scratch/args.txt" || { echo "discover's arguments (- expected, + given)"; exit 1; }

# Cached: the same inventory again, with discover failing, is read from the cache.
echo "tallowctl: must not be run with the cache filled" > "$scratch/fail.txt"
rm "$scratch/args.txt"
ansible-inventory -i "$scratch/lab.printers.yml" --list > "$scratch/cached.json" 2> "$scratch/cached.err" ||
  { echo "ansible-inventory failed with the cache filled:"; cat "$scratch/cached.err"; exit 1; }
[ ! -e "$scratch/args.txt" ] || { echo "the plugin ran discover although its cache was filled"; exit 1; }
check_inventory "$scratch/cached.json"

# A failed discover fails the inventory, with tallowctl's message and exit
# code; tallowctl is the one found in PATH this time.
sed -i -e '/^cache/d' -e '/^tallowctl:/d' "$scratch/lab.printers.yml"
echo "tallowctl: 10.1.0.0/8: a range of 16777216 addresses is more than --max-addresses 65536" > "$scratch/fail.txt"
if PATH="$scratch:$PATH" ansible-inventory -i "$scratch/lab.printers.yml" --list > "$scratch/failed.json" 2> "$scratch/failed.err"; then
  echo "ansible-inventory succeeded over a discover that failed:"; cat "$scratch/failed.json"; exit 1
fi
for want in "$scratch/tallowctl discover" "exit code 3" "a range of 16777216 addresses is more than --max-addresses 65536"; do
  tr -s ' \n' '  ' < "$scratch/failed.err" | grep -qF "$want" ||
    { echo "the failed inventory does not say '$want':"; cat "$scratch/failed.err"; exit 1; }
done
echo "hosts, groups and hostvars as discover reported them; options passed on; cache read; a failed discover reported"
