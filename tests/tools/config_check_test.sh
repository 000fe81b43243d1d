#!/usr/bin/env bash
# The build configuration's refusals: each bad value stops the configure step
# with a message that names the variable; good values pass.
set -euo pipefail
cmake=$1
source_dir=$2
scratch=$3
check=$source_dir/cmake/TallowConfigCheck.cmake
fail() { echo "FAIL: $*" >&2; exit 1; }

# run VARIABLE VALUE: the check with the default build's values but one.
run() {
    local -A values=([TALLOW_PORT_TYPE]=DLL_USB [TALLOW_MODEL_NAMES]=KX-70
                     [TALLOW_SERIES_NAME]="Lumetra Series" [TALLOW_FIRMWARE_VERSION]=1.20)
    values[$1]=$2
    local args=()
    for name in "${!values[@]}"; do args+=("-D$name=${values[$name]}"); done
    "$cmake" "${args[@]}" -P "$check"
}

refused() { # VARIABLE VALUE WORDS-OF-THE-MESSAGE
    if run "$1" "$2" >out.txt 2>&1; then fail "$1=\"$2\" was accepted"; fi
    tr -s ' \n' ' ' <out.txt | grep -qF "$1 is \"$2\": $3" || fail "$1=\"$2\": $(cat out.txt)"
}
accepted() {
    run "$1" "$2" >out.txt 2>&1 || fail "$1=\"$2\" was refused: $(cat out.txt)"
}

rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch"

for variable in TALLOW_PORT_TYPE TALLOW_MODEL_NAMES TALLOW_SERIES_NAME TALLOW_FIRMWARE_VERSION; do
    refused $variable "" "it must not be empty"
    refused $variable " " "it must not be empty"
done
refused TALLOW_PORT_TYPE Serial "it must be one of Ethernet1, Ethernet2, Ethernet3, Ethernet4, USB, DLL_USB"
refused TALLOW_PORT_TYPE " USB" "it must be one of"
refused TALLOW_MODEL_NAMES "KX-70, ,KX-80" "a model name in the comma-separated list is empty"
refused TALLOW_MODEL_NAMES ",KX-70" "a model name in the comma-separated list is empty"
refused TALLOW_FIRMWARE_VERSION abc "a version starts with a digit or a point"
refused TALLOW_FIRMWARE_VERSION -1.20 "a version starts with a digit or a point"
refused TALLOW_FIRMWARE_VERSION 12345678901 "a version has at most 10 characters"

for type in Ethernet1 Ethernet2 Ethernet3 Ethernet4 USB DLL_USB dll_usb; do accepted TALLOW_PORT_TYPE $type; done
accepted TALLOW_MODEL_NAMES "KX-70, KX-80,"
accepted TALLOW_FIRMWARE_VERSION .5
accepted TALLOW_FIRMWARE_VERSION 1234567.89

# The project's own configure step runs the check before anything else.
if "$cmake" -S "$source_dir" -B project -DTALLOW_PORT_TYPE=Serial >out.txt 2>&1; then
    fail "the project configured with TALLOW_PORT_TYPE=Serial"
fi
tr -s ' \n' ' ' <out.txt | grep -qF 'TALLOW_PORT_TYPE is "Serial"' || fail "project: $(cat out.txt)"
echo "configuration checks: all passed"
