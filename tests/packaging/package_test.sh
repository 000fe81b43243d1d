#!/usr/bin/env bash
# Builds the two Debian packages (the installer's and printer-sim's) with CPack
# and checks them as Debian's tools would:
# the exact file list with owners and modes, programs that are the user
# builds (not their test-seam twins) and run from the package, the control
# fields, the desktop entry, the AppStream metadata, the manual pages against
# each program's own --help, the icons, tallowctl's bash completion, and
# lintian with no errors.
#
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -uo pipefail
export LC_ALL=C.UTF-8

cpack=$1
build=$(realpath -m "$2")
src=$(realpath -m "$3")
scratch=$(realpath -m "$4")
here=$src/tests/packaging

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"

# --- build ---------------------------------------------------------------------
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
# Two packages: the installer's, and printer-sim's of its own.
declare -A debs=()
for deb in "$scratch"/out/*.deb; do
    [ -f "$deb" ] || continue
    debs[$(dpkg-deb -f "$deb" Package)]=$deb
done
if [ ${#debs[@]} -ne 2 ] || [ -z "${debs[corvex-firmware-installer]:-}" ] || [ -z "${debs[corvex-printer-sim]:-}" ]; then
    echo "FAIL: cpack made ${#debs[@]} packages, not corvex-firmware-installer and corvex-printer-sim: $(ls "$scratch/out")" >&2
    exit 1
fi
deb=${debs[corvex-firmware-installer]}
sim_deb=${debs[corvex-printer-sim]}
echo "packages: $deb $sim_deb"

# --- file list, owners and modes --------------------------------------------------
# "mode owner path[ -> target]" of every entry but directories, which must all
# be drwxr-xr-x root/root.
check_files() {
    local package=$1 expected=$2
    dpkg-deb -c "${debs[$package]}" >"$scratch/$package.contents"
    awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print "directory: " $0 }' \
        "$scratch/$package.contents" >"$scratch/$package.bad-dirs"
    [ -s "$scratch/$package.bad-dirs" ] && fail "$package: directories not 0755 root/root:" &&
        cat "$scratch/$package.bad-dirs" >&2
    awk '$1 !~ /^d/ { line = $1 " " $2; for (i = 6; i <= NF; i++) line = line " " $i; print line }' \
        "$scratch/$package.contents" | sed 's| \./| |' | sort >"$scratch/$package.files"
    sort "$here/$expected" | grep -v '^#' >"$scratch/$package.expected"
    if ! diff -u "$scratch/$package.expected" "$scratch/$package.files" >"$scratch/$package.files.diff"; then
        fail "$package's files differ from tests/packaging/$expected (- expected, + packaged):"
        cat "$scratch/$package.files.diff" >&2
    fi
}
check_files corvex-firmware-installer expected-files.txt
check_files corvex-printer-sim expected-files-printer-sim.txt

# Both packages unpacked into one tree, as both installed on one machine.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$sim_deb" "$root"
bin=$root/usr/bin

# --- the programs -------------------------------------------------------------------
# A test-seam build has the same name as the user's; only it reads the test
# variables.
for program in "$bin"/*; do
    if grep -qaE 'TALLOW_MESSAGEBOX_LOG|TALLOW_EXIT_AFTER_FIRST_PAGE' "$program"; then
        fail "$(basename "$program") is a test-seam build"
    fi
    if readelf -S "$program" | grep -qE '\.symtab|\.debug_'; then
        fail "$(basename "$program") is not stripped"
    fi
done
"$bin/tallowctl" --help >"$scratch/tallowctl.help" 2>&1 || fail "tallowctl --help from the package: $(cat "$scratch/tallowctl.help")"
"$bin/printer-sim" --help >"$scratch/printer-sim.help" 2>&1 || fail "printer-sim --help from the package: $(cat "$scratch/printer-sim.help")"

# --- control fields -----------------------------------------------------------------
version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$src/packaging/debian/changelog")
[ "$version" = "$changelog_version" ] ||
    fail "package version $version, the changelog's latest entry $changelog_version"
[ "$(dpkg-deb -f "$sim_deb" Version)" = "$changelog_version" ] ||
    fail "printer-sim's package version $(dpkg-deb -f "$sim_deb" Version), the changelog's $changelog_version"
for package in corvex-firmware-installer corvex-printer-sim; do
    zcat "$root/usr/share/doc/$package/changelog.Debian.gz" | cmp -s - "$src/packaging/debian/changelog" ||
        fail "$package: changelog.Debian.gz is not packaging/debian/changelog"
    [ -n "$(dpkg-deb -f "${debs[$package]}" Description | sed -n '2,$p')" ] || fail "$package: no long description"
done
[[ $(dpkg-deb -f "$sim_deb" Depends) == *libc6* ]] || fail "printer-sim's Depends lacks libc6"
[[ $(dpkg-deb -f "$sim_deb" Depends) != *libqt6* ]] || fail "printer-sim's package needs Qt"
depends=$(dpkg-deb -f "$deb" Depends)
# libcups2 is loaded at run time, so it is named by hand.
for library in libc6 libstdc++6 libqt6widgets6 libcups2; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library (dpkg-shlibdeps): $depends"
done
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "Section is not utils"

# --- desktop entry and AppStream ---------------------------------------------------------
desktop-file-validate "$root/usr/share/applications/com.corvex.tallow.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.corvex.tallow.metainfo.xml" ||
    fail "appstreamcli validate"
# An icon at every size of the window's own, with its very pixels.
window_icon=$build/resources/assets/icon128.ico
index=0
for size in $(identify -format '%w\n' "$window_icon"); do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/com.corvex.tallow.png
    dims=$(identify -regard-warnings -format '%w %h %[channels]' "$icon" 2>&1) ||
        fail "$icon does not decode: $dims"
    [[ $dims == "$size $size srgba"* ]] || fail "$icon: $dims, expected $size x $size with alpha"
    differing=$(compare -metric AE "$window_icon[$index]" "$icon" null: 2>&1)
    [ "$differing" = 0 ] || fail "$icon: $differing pixels differ from the window's icon"
    index=$((index + 1))
done

# --- manual pages ---------------------------------------------------------------------------
man1=$root/usr/share/man/man1
for page in "$man1"/*.1.gz; do
    if [ -L "$page" ]; then
        [ -f "$man1/$(readlink "$page")" ] || fail "$(basename "$page") links to a missing page"
        continue
    fi
    warnings=$(MANROFFSEQ='' man --warnings -l -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    warnings=$(zcat "$page" | groff -ww -z -man 2>&1)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
for program in "$bin"/*; do
    [ -e "$man1/$(basename "$program").1.gz" ] || fail "$(basename "$program") has no manual page"
done
# Every option a program lists in its --help is in its manual page.
for program in tallowctl printer-sim; do
    for option in $(grep -oE '(^|[[ ])--[a-z][a-z0-9-]*' "$scratch/$program.help" | tr -d '[ ' | sort -u); do
        zcat "$man1/$program.1.gz" | grep -qF -- "$option" || fail "$program.1 lacks $option"
    done
done
for option in '-i' '-u'; do
    zcat "$man1/tallow.1.gz" | grep -qF -- "\\fB$option\\fR" || fail "tallow.1 lacks $option"
done

# --- bash completion --------------------------------------------------------------------------
# Completes LINE, the cursor at its end, as bash would: the words are LINE
# split at blanks, with '=' a word of its own.
completion=$root/usr/share/bash-completion/completions/tallowctl
complete_line() {
    PATH="$bin:$PATH" bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        read -ra parts <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && parts+=("")
        COMP_WORDS=()
        for part in "${parts[@]}"; do
            if [[ $part == *=* ]]; then COMP_WORDS+=("${part%%=*}" "=" "${part#*=}"); else COMP_WORDS+=("$part"); fi
        done
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tallowctl tallowctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    ' completion "$completion" "$1"
}
check_completion() {
    local got
    got=$(complete_line "$1")
    [ "$got" = "$2" ] || fail "completing [$1]: got [$got], expected [$2]"
}
# The port types as tallowctl --help lists them ("  --port-type NAME  Ethernet1, ... or DLL_USB").
port_types=$(sed -n 's/^ *--port-type NAME *//p' "$scratch/tallowctl.help" | sed 's/,//g; s/ or / /' |
    tr ' ' '\n' | grep . | sort | tr '\n' ' ')
[ -n "$port_types" ] || fail "no port types in tallowctl --help"
check_completion "tallowctl --port-type " "$port_types"
check_completion "tallowctl --port-type E" "Ethernet1 Ethernet2 Ethernet3 Ethernet4 "
check_completion "tallowctl --port-type=D" "DLL_USB "
# tallowctl takes port types in any letter case; so does the completion.
check_completion "tallowctl --port-type eth" "Ethernet1 Ethernet2 Ethernet3 Ethernet4 "
check_completion "tallowctl --port-type=dll" "DLL_USB "
check_completion "tallowctl --he" "--help "
check_completion "tallowctl --snmp-timeout " ""
check_completion "tallowctl --st" "--stall-timeout "
check_completion "tallowctl --json ch" "check "
check_completion "tallowctl --address 192.0.2.7 inst" "install "
check_completion "tallowctl check st" ""
check_completion "tallowctl --address " ""
options=$(complete_line "tallowctl status --")
for option in $(grep -oE '(^|[[ ])--[a-z][a-z0-9-]*' "$scratch/tallowctl.help" | tr -d '[ ' | sort -u); do
    [[ " $options" == *" $option "* ]] || fail "completion does not offer $option: $options"
done
mkdir -p "$scratch/inventory"
touch "$scratch/inventory/printers.txt"
got=$(cd "$scratch/inventory" && complete_line "tallowctl --inventory pri")
[ "$got" = "printers.txt " ] || fail "completing a file after --inventory: got [$got]"

# --- lintian ----------------------------------------------------------------------------------
# Root is fine for lintian on a .deb; it only unpacks and reads it.
if ! lintian --fail-on error --display-info --tag-display-limit 0 "$deb" "$sim_deb" >"$scratch/lintian.log" 2>&1; then
    fail "lintian reports errors:"
    cat "$scratch/lintian.log" >&2
else
    echo "lintian:"
    cat "$scratch/lintian.log"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "package OK"
