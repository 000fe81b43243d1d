#!/usr/bin/env bash
# The Ansible playbook of docs/ansible against two simulated printers: the
# first run installs on both (changed), the second finds them up to date
# (ok, unchanged), and neither run fails. Ansible works in a private folder.
#
#   playbook_test.sh TALLOWCTL PRINTER_SIM PLAYBOOK SCRATCH
set -euo pipefail
tallowctl=$1 printer_sim=$2 playbook=$3 scratch=$4

rm -rf "$scratch"
mkdir -p "$scratch/ansible-tmp" "$scratch/ansible-home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_STATE_HOME="$scratch/state" LANGUAGE=en
export ANSIBLE_LOCAL_TEMP="$scratch/ansible-tmp" ANSIBLE_HOME="$scratch/ansible-home"
export ANSIBLE_CONFIG="$scratch/none.cfg" ANSIBLE_HOST_KEY_CHECKING=False ANSIBLE_RETRY_FILES_ENABLED=False
export ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0

# Lane 39 of the end-to-end tests' 30-39 is this test's alone.
addresses=(127.39.0.1 127.39.0.2)
types=(Ethernet1 Ethernet3)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

for i in 0 1; do
  "$printer_sim" --address "${addresses[$i]}" --port-type "${types[$i]}" --install-polls 0 \
    --record "$scratch/record-$i.jsonl" --ready-file "$scratch/ready-$i" > "$scratch/sim-$i.log" 2>&1 &
  pids+=($!)
done
for i in 0 1; do
  for _ in $(seq 100); do [ -e "$scratch/ready-$i" ] && break; sleep 0.1; done
  [ -e "$scratch/ready-$i" ] || { echo "printer-sim $i did not start:"; cat "$scratch/sim-$i.log"; exit 1; }
done

cat > "$scratch/printers.yml" <<INVENTORY
printers:
  vars:
    ansible_python_interpreter: "{{ ansible_playbook_python }}"
    tallowctl_path: "$tallowctl"
  hosts:
    printer-a:
      printer_address: ${addresses[0]}
      printer_port_type: ${types[0]}
    printer-b:
      printer_address: ${addresses[1]}
      printer_port_type: ${types[1]}
INVENTORY

# "printer-a : ok=1 changed=1 unreachable=0 failed=0 ..." for each printer.
expect_recap() {
  local log=$1 changed=$2 host
  for host in printer-a printer-b; do
    if ! grep -Eq "^$host +: ok=1 +changed=$changed +unreachable=0 +failed=0" "$log"; then
      echo "expected $host with changed=$changed and no failure in the recap:"; cat "$log"; exit 1
    fi
  done
}

run() {
  local log=$1
  if ! ansible-playbook -i "$scratch/printers.yml" "$playbook" > "$log" 2>&1; then
    echo "ansible-playbook failed:"; cat "$log"; exit 1
  fi
}

run "$scratch/first.log"
expect_recap "$scratch/first.log" 1
run "$scratch/second.log"
expect_recap "$scratch/second.log" 0

for i in 0 1; do
  images=$(grep -c '"event":"image"' "$scratch/record-$i.jsonl" || true)
  [ "$images" = 1 ] || { echo "printer $i received $images images, expected 1"; exit 1; }
done
echo "first run: both changed; second run: both unchanged"
