#!/usr/bin/env bash
# Each built plug-in file exports the entry points of its own format and no
# other's: a host that loads the LV2 library finds no VST3 factory in it, and
# the VST3 module answers no LV2 host.
#
# Usage: entry_points.sh VST3_MODULE LV2_LIBRARY STANDALONE

set -u

fail() {
    echo "FAIL: $*"
    exit 1
}

# exports FILE: the dynamic symbols FILE defines, one per line.
exports() {
    nm -D --defined-only --format=posix "$1" | cut -d ' ' -f 1 || fail "nm cannot read $1"
}

# check FILE "WANTED..." "UNWANTED...".
check() {
    local file=$1 symbols
    [ -f "$file" ] || fail "no file at $file"
    symbols=$(exports "$file")
    for name in $2; do
        grep -qx "$name" <<<"$symbols" || fail "$(basename "$file") does not export $name"
    done
    for name in $3; do
        ! grep -qx "$name" <<<"$symbols" || fail "$(basename "$file") exports $name, another format's entry point"
    done
}

vst3="GetPluginFactory ModuleEntry ModuleExit"
lv2="lv2_descriptor lv2ui_descriptor"
check "$1" "$vst3" "$lv2"
check "$2" "$lv2" "$vst3"
check "$3" "" "$vst3 $lv2"
echo "PASS: the VST3 module, the LV2 library and the Standalone each export only their own entry points"
