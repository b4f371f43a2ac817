#!/usr/bin/env bash
# Runs the built LV2 bundle in Debian's jalv against a dummy JACK server that
# this script starts and stops itself: the plug-in must instantiate, register
# its four audio ports, show jalv its seventeen parameters, run (jalv passes the
# latency the plug-in writes to its latency port on to JACK), and let jalv quit
# cleanly when its console input ends.
#
# Usage: jalv_smoke.sh BUNDLE URI EXPECTED_LATENCY_AT_48_KHZ
# Exits 77 when a tool is not installed, so CTest reports the test as skipped.

set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

bundle=$1
uri=$2
expected_latency=$3

for tool in jalv jackd jack_lsp stdbuf timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
[ -f "$bundle/manifest.ttl" ] || { echo "FAIL: no LV2 bundle at $bundle"; exit 1; }

work=$(mktemp -d /tmp/tolvo-jalv-XXXXXX)
# A name of one length: Debian's JACK clients abort (a heap assertion in
# malloc) on servers whose names are 24, 40, 56... characters long.
server=$(printf 'tolvo-jv-%07d-%05d' "$$" "$RANDOM")
client=tolvo-smoke
jack_pid=
jalv_pid=

# Our own server only: never start or reach another one.
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
# jalv sees this build's bundle, and the plug-in never touches the real user's
# folders.
export LV2_PATH
LV2_PATH=$(dirname "$bundle")
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"


cleanup() {
    exec 3>&-
    [ -n "$jalv_pid" ] && stop "$jalv_pid" 5
    [ -n "$jack_pid" ] && stop "$jack_pid" 5
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- jackd output"
    cat "$work/jackd.log" 2>/dev/null
    echo "--- jalv output"
    cat "$work/jalv.log" 2>/dev/null
    exit 1
}


# A JACK client can block while it connects, so one stuck query must not
# outlast the polls' own limits: each query gets five seconds.
jack_query() { timeout 5 jack_lsp -s "$server" "$@" 2>/dev/null; }
server_up() { jack_query >/dev/null; }
jalv_running() { kill -0 "$jalv_pid" 2>/dev/null; }
client_ports() { jack_query | grep -c "^$client:"; }
ports_registered() { [ "$(client_ports)" -ge 4 ] || ! jalv_running; }
# jalv's "controls" command prints one "symbol = value" line per parameter.
controls_listed() { [ "$(grep -cE '^(> )*[A-Za-z0-9_]+ = ' "$work/jalv.log")" -ge 17 ] || ! jalv_running; }
output_latency() { jack_query -l "$client:audio_out_1" | sed -n 's/.*playback latency = \[ \([0-9]*\) [0-9]* \].*/\1/p'; }
latency_reported() { [ "$(output_latency)" = "$expected_latency" ] || ! jalv_running; }
jalv_gone() { ! jalv_running; }

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
poll 10 server_up || fail "the dummy JACK server did not start"

# jalv's console reads commands from standard input and quits when it ends; a
# FIFO held open on descriptor 3 keeps it running until we close it. Its output
# goes to a file, so it must be line-buffered to be read while it runs.
mkfifo "$work/console"
stdbuf -oL jalv -x -n "$client" "$uri" <"$work/console" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$work/console"

poll 20 ports_registered || fail "jalv registered no ports in time"
jalv_running || fail "jalv ended early"
[ "$(client_ports)" -eq 4 ] || fail "expected 4 audio ports, found $(client_ports): $(jack_query | grep "^$client:")"

echo controls >&3
poll 20 controls_listed || fail "jalv listed fewer than 17 parameters"
[ "$(grep -cE '^(> )*[A-Za-z0-9_]+ = ' "$work/jalv.log")" -eq 17 ] || fail "jalv listed more than 17 parameters"

# The latency port is written during the plug-in's run, so a latency on the
# JACK ports also shows that audio has been processed.
poll 20 latency_reported || fail "JACK shows a latency of '$(output_latency)', not $expected_latency"
jalv_running || fail "jalv ended while running"

exec 3>&-
poll 10 jalv_gone || fail "jalv did not quit when its console input ended"
wait "$jalv_pid"
status=$?
jalv_pid=
[ "$status" -eq 0 ] || fail "jalv exited with status $status"

echo "PASS: jalv ran $uri on a dummy JACK server and quit cleanly"
exit 0
