#!/usr/bin/env bash
# ansible-test sanity over the corvex.printers collection, offline, with
# Debian's packages: ansible-test wants the collection at
# .../ansible_collections/corvex/printers, so it is copied there.
#
# Each sanity test runs in a virtual environment of its own that ansible-test
# would fill with pip from the network. Here each is made instead from
# Debian's Python with its system packages (python3-yaml, python3-jinja2,
# python3-voluptuous, python3-pycodestyle, yamllint, pylint): ansible-test
# names the environment it wants when it finds none (its path holds a hash
# of the test's requirements), and takes one that carries its marker file as
# ready. A test whose tools Debian lacks fails here rather than being
# skipped, so what this runs is what ansible-test runs. The environments are
# kept in ENVIRONMENTS (ansible-test's home) between runs.
#
#   sanity_test.sh COLLECTION_SOURCE SCRATCH ENVIRONMENTS
set -euo pipefail
source=$1 scratch=$2 environments=$3

rm -rf "$scratch"
collection=$scratch/ansible_collections/corvex/printers
mkdir -p "$(dirname "$collection")" "$environments"
cp -r "$source" "$collection"
rm -rf "$collection/tests/output"
# Inside a git work tree (the build tree is one's ignored folder) ansible-test
# asks git for the files, which would list none: the copy is a repository of
# its own.
git -C "$collection" init -q
git -C "$collection" add -A
export HOME=$environments ANSIBLE_CONFIG=$scratch/none.cfg LC_ALL=C.UTF-8
python=/usr/bin/python3
cd "$collection"

skips=()
sanity() {
  ansible-test sanity --python-interpreter "$python" --python "$($python -c 'import sys; print("%d.%d" % sys.version_info[:2])')" \
    --color no "${skips[@]}"
}

# Make the environments the tests ask for, one per round; a round that asks
# for none ran the tests. The tests a round got through before it stopped
# for an environment are not run again (but for the last, which may be the
# one that stopped it): a first run is then one pass over the tests, not one
# per environment.
: > "$scratch/sanity-rounds.log"
for _ in $(seq 20); do
  set +e
  sanity > "$scratch/sanity.log" 2>&1
  status=$?
  set -e
  venv=$(sed -n 's/^FATAL: Python [0-9.]* at "\(.*\)\/bin\/python" does not have pip available\.$/\1/p' "$scratch/sanity.log")
  [ -n "$venv" ] || break
  cat "$scratch/sanity.log" >> "$scratch/sanity-rounds.log"
  if grep -q '^ERROR:' "$scratch/sanity.log"; then
    cat "$scratch/sanity-rounds.log"
    echo "ansible-test sanity failed before all its environments were made"
    exit 1
  fi
  while read -r passed; do
    skips+=(--skip-test "$passed")
  done < <(sed -n 's/^Running sanity test "\([^"]*\)".*$/\1/p' "$scratch/sanity.log" | sed '$d')
  rm -rf "$venv"
  "$python" -m venv --system-site-packages --without-pip "$venv"
  # What ansible-test records after filling one: whether PyYAML has libyaml.
  "$python" -c 'import json, yaml; print(json.dumps(hasattr(yaml, "CLoader")))' > "$venv/meta.yaml.json"
  touch "$venv/marker.txt"
done
cat "$scratch/sanity-rounds.log"
cat "$scratch/sanity.log"
if grep -q "All targets skipped" "$scratch/sanity.log"; then
  echo "ansible-test found no files to test"
  exit 1
fi
if [ "$status" != 0 ]; then
  echo "ansible-test sanity failed (exit code $status)"
  exit 1
fi
