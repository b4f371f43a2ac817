#!/usr/bin/env bash
# Reads the built LV2 bundle with lv2info (lilv, as LV2 hosts read it) and
# checks what hosts rely on: the plug-in URI, its name, the ports the
# framework's wrapper declares for a stereo effect, and the latency port.
#
# Usage: lv2info_check.sh BUNDLE URI NAME
# Exits 77 when lv2info is not installed, so CTest reports the test as skipped.

set -u

bundle=$1
uri=$2
name=$3

if ! command -v lv2info >/dev/null 2>&1; then
    echo "SKIP: lv2info is not installed"
    exit 77
fi
[ -f "$bundle/manifest.ttl" ] || { echo "FAIL: no LV2 bundle at $bundle"; exit 1; }

# Only this build's bundle is visible.
info=$(LV2_PATH=$(dirname "$bundle") lv2info "$uri" 2>&1)
status=$?

failures=0
check() {
    # check DESCRIPTION EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected '$2', lv2info says '$3'"
        failures=$((failures + 1))
    fi
}

check "lv2info exit status" 0 "$status"
check "plug-in URI" "$uri" "$(printf '%s\n' "$info" | head -n 1)"
check "name" "$name" "$(printf '%s\n' "$info" | sed -n 's/^\tName: *//p' | head -n 1)"

# Port N's block runs from its "Port N:" line to the next blank line.
port_field() {
    # port_field INDEX FIELD: the first value of FIELD in port INDEX's block
    printf '%s\n' "$info" | awk -v header="Port $1:" -v field="$2:" '
        $1 " " $2 == header { inside = 1; next }
        inside && /^[ \t]*$/ { exit }
        inside && $1 == field { sub(/^[ \t]*[^ \t]+[ \t]+/, ""); print; exit }'
}
port_types() {
    # port_types INDEX: the port's classes, sorted, space-separated
    printf '%s\n' "$info" | awk -v header="Port $1:" '
        $1 " " $2 == header { inside = 1; next }
        inside && /^[ \t]*$/ { exit }
        inside && $1 == "Type:" { typing = 1; print $2; next }
        inside && typing && NF == 1 { print $1; next }
        { typing = 0 }' | sed 's/.*[#/]//' | sort | tr '\n' ' ' | sed 's/ $//'
}

# The framework's wrapper for a stereo effect: audio in 1 and 2, audio out 1
# and 2, the atom control input and output, then the latency, free-wheeling
# and enabled control ports.
ports=$(printf '%s\n' "$info" | grep -cE '^'$'\t''Port [0-9]+:$')
check "port count" 9 "$ports"
expected_ports=(
    "audio_in_1|AudioPort InputPort"
    "audio_in_2|AudioPort InputPort"
    "audio_out_1|AudioPort OutputPort"
    "audio_out_2|AudioPort OutputPort"
    "in|AtomPort InputPort"
    "out|AtomPort OutputPort"
    "latency|ControlPort OutputPort"
    "freeWheeling|ControlPort InputPort"
    "enabled|ControlPort InputPort"
)
for index in "${!expected_ports[@]}"; do
    check "port $index" "${expected_ports[$index]}" "$(port_field "$index" Symbol)|$(port_types "$index")"
done

latency_port=$(printf '%s\n' "$info" | sed -n 's/^\tHas latency: *yes, reported by port //p')
check "latency port" 6 "$latency_port"
check "latency port designation" "http://lv2plug.in/ns/lv2core#latency" "$(port_field 6 Designation)"
check "bypass port designation" "http://lv2plug.in/ns/lv2core#enabled" "$(port_field 8 Designation)"

if [ "$failures" -ne 0 ]; then
    echo "--- lv2info output"
    printf '%s\n' "$info"
    exit 1
fi
echo "PASS: lv2info reads $uri as '$name' with the framework's nine ports and its latency port"
exit 0
