#!/usr/bin/env bash
# Tolvo in Ardour, headless: prepares the drum loop, the settings and
# tolvo-render's reference for them, lets Ardour's Lua session tool run
# ardour_session.lua on the Dummy backend with the built plug-in, and reports
# its verdict.
#
# Usage: ardour_session.sh TOLVO_RENDER EXPECTED_LATENCY_AT_48_KHZ LV2 BUNDLE URI
#        ardour_session.sh TOLVO_RENDER EXPECTED_LATENCY_AT_48_KHZ VST3 BINARY
#   BINARY is the VST3's shared library inside its bundle.
#
# Ardour can crash in its own code (its export does now and then, so the
# session is bounced instead). A run that ends by a signal without a failed
# check is started again from the beginning, up to three times in all; a
# failed check is final. A crash in every run fails the test, so a plug-in
# that takes the host down cannot pass.
#
# Exits 77 when Ardour is not installed, so CTest reports the test as skipped.

set -u

render=$1
latency=$2
format=$3
plugin=$4
uri=${5:-}
attempts=3
# Far longer than a run takes (about ten seconds); only a hung host gets here.
limit=180

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in ardour7-lua timeout cmp; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

# The session tool is a wrapper that sets Ardour's folders; its library folder
# holds Ardour's libraries and the VST3 scanner.
ardour_lib=$(sed -n 's/^export ARDOUR_DLL_PATH=//p' "$(command -v ardour7-lua)")
[ -n "$ardour_lib" ] || ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst3-scanner
if [ "$format" = VST3 ] && [ ! -x "$scanner" ]; then
    echo "SKIP: Ardour's VST3 scanner is not installed ($scanner)"
    exit 77
fi

work=$(mktemp -d /tmp/tolvo-ardour-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# Ardour and the plug-in see only this run's folders: its own settings and
# plug-in cache, and only the plug-in built here.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
    XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME" "$work/none"
export LV2_PATH=$work/none VST3_PATH=$work/none
# Without a display the framework inside the plug-in tries :0, and a display
# that some other program opened there and then closes takes the host down.
# A name that is no display keeps it from connecting at all.
export DISPLAY=:none

case $format in
LV2)
    [ -f "$plugin/manifest.ttl" ] || fail "no LV2 bundle at $plugin"
    LV2_PATH=$(dirname "$plugin")
    identity=$uri
    bundle=$plugin
    ;;
VST3)
    [ -f "$plugin" ] || fail "no VST3 binary at $plugin"
    bundle=$(cd "$(dirname "$plugin")/../.." && pwd)
    VST3_PATH=$(dirname "$bundle")
    identity=$bundle
    # Headless Ardour only reads its plug-in cache; its own scanner fills it.
    LD_LIBRARY_PATH=$ardour_lib "$scanner" --force --quiet "$bundle" >"$work/scan.log" 2>&1 ||
        { cat "$work/scan.log"; fail "Ardour's VST3 scanner could not scan $bundle"; }
    ;;
*)
    fail "unknown format $format"
    ;;
esac

# The loop in 32-bit float, so its samples go into Ardour's float files as
# they are, and the very same file is what tolvo-render reads.
settings=(--set attack=40 --set sustain=-30 --set shape=Round)
"$render" --demo --output-dir "$work/demo" >/dev/null ||
    fail "tolvo-render could not synthesize the drum loop"
"$render" "$work/demo/demo-drums-dry.wav" --set bypass=on -b 32 --no-meters -q -o "$work/loop.wav" >/dev/null ||
    fail "tolvo-render could not write the loop as float"
"$render" "$work/loop.wav" "${settings[@]}" -b 32 --no-meters -q -o "$work/reference.wav" >/dev/null ||
    fail "tolvo-render could not render the reference"
"$render" --list-params "${settings[@]}" --json >"$work/settings.json" ||
    fail "tolvo-render could not list the settings"
# Identical bounces show that the settings reached the plug-in only if the
# settings change the sound.
"$render" "$work/loop.wav" -b 32 --no-meters -q -o "$work/default.wav" >/dev/null ||
    fail "tolvo-render could not render the default settings"
! cmp -s "$work/reference.wav" "$work/default.wav" ||
    fail "the settings do not change the sound, so the bounces could not show them"

for attempt in $(seq "$attempts"); do
    run=$work/run-$attempt
    mkdir -p "$run"
    timeout --kill-after=10 "$limit" ardour7-lua "$here/ardour_session.lua" \
        "format=$format" "plugin=$identity" "bundle=$bundle" "work=$run" \
        "loop=$work/loop.wav" "reference=$work/reference.wav" "settings=$work/settings.json" \
        "change=attack,sustain,shape" "latency=$latency" >"$run/ardour.log" 2>&1
    status=$?

    if grep -q '^RESULT: PASS' "$run/ardour.log" && [ "$status" -eq 0 ]; then
        grep -E '^(ok|note):' "$run/ardour.log"
        echo "PASS: Ardour ran Tolvo ($format), bounced it like tolvo-render, and reopened it"
        exit 0
    fi
    cat "$run/ardour.log"
    if grep -q '^RESULT: FAIL' "$run/ardour.log"; then
        fail "Tolvo ($format) in Ardour: see the checks above"
    fi
    if [ "$status" -eq 124 ]; then
        fail "Ardour did not finish within $limit s"
    fi
    if [ "$status" -gt 128 ]; then
        echo "Ardour crashed (signal $((status - 128))) in run $attempt of $attempts"
        continue
    fi
    fail "Ardour ended (status $status) without a verdict"
done
fail "Ardour crashed in all $attempts runs"
