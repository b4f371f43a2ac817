#!/usr/bin/env bash
# Opens the built LV2 bundle's own interface in Debian's jalv.gtk3, on a dummy
# JACK server and a virtual X server that this script starts and stops itself,
# and uses it as a person would, through the X server: the interface must show
# inside jalv's window at 900 x 600 and be painted; a real click on ADVANCED
# must switch it to the advanced layout, so the area where the row of detection
# knobs appears changes while the title beside the button does not; a real
# click on BYPASS must light it and keep it lit while jalv plays (jalv leaves
# the plug-in's enable port on, which must not switch bypass off again); and
# jalv must quit cleanly when its window is closed.
#
# Usage: jalv_gtk_editor.sh BUNDLE URI WINDOW_TOOL
# Exits 77 when a tool is not installed, so CTest reports the test as skipped.
# Set TOLVO_DESKTOP_SHOTS to a folder to keep the screenshots.

set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

bundle=$1
uri=$2
window_tool=$3

for tool in jalv.gtk3 jackd jack_lsp Xvfb xdotool timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
[ -f "$bundle/manifest.ttl" ] || { echo "FAIL: no LV2 bundle at $bundle"; exit 1; }
[ -x "$window_tool" ] || { echo "FAIL: no window tool at $window_tool"; exit 1; }

work=$(mktemp -d /tmp/tolvo-jalv-gtk-XXXXXX)
# A name of one length: Debian's JACK clients abort (a heap assertion in
# malloc) on servers whose names are 24, 40, 56... characters long.
server=$(printf 'tolvo-gtk-%07d-%05d' "$$" "$RANDOM")
client=tolvo-gtk
xvfb_pid=
jack_pid=
jalv_pid=

# Our own servers only: never start or reach another one.
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
unset DISPLAY
# jalv sees this build's bundle, and neither it nor the plug-in touches the
# real user's folders.
export LV2_PATH
LV2_PATH=$(cd "$(dirname "$bundle")" && pwd)
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# GTK would otherwise look for an accessibility bus that is not there.
export NO_AT_BRIDGE=1


cleanup() {
    [ -n "$jalv_pid" ] && stop "$jalv_pid" 5
    [ -n "$jack_pid" ] && stop "$jack_pid" 5
    [ -n "$xvfb_pid" ] && stop "$xvfb_pid" 5
    if [ -n "${TOLVO_DESKTOP_SHOTS:-}" ] && mkdir -p "$TOLVO_DESKTOP_SHOTS"; then
        for shot in "$work"/*.png; do
            [ -f "$shot" ] && cp "$shot" "$TOLVO_DESKTOP_SHOTS/jalv-gtk-$(basename "$shot")"
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in xvfb jackd jalv tool; do
        echo "--- $log output"
        cat "$work/$log.log" 2>/dev/null
    done
    exit 1
}


display_ready() { grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null || ! kill -0 "$xvfb_pid" 2>/dev/null; }
server_up() { timeout 5 jack_lsp -s "$server" >/dev/null 2>&1; }
jalv_running() { kill -0 "$jalv_pid" 2>/dev/null; }
jalv_gone() { ! jalv_running; }

# jalv's own window: the one visible top-level window of its process.
find_jalv_window() {
    jalv_window=$(xdotool search --maxdepth 1 --onlyvisible --pid "$jalv_pid" 2>/dev/null)
    [ "$(printf '%s\n' "$jalv_window" | grep -c .)" -eq 1 ] || ! jalv_running
}

# geometry WINDOW: "X Y WIDTH HEIGHT", X and Y on the screen.
geometry() {
    xdotool getwindowgeometry --shell "$1" 2>/dev/null |
        awk -F= '{ v[$1] = $2 } END { print v["X"], v["Y"], v["WIDTH"], v["HEIGHT"] }'
}

# The windows jalv embeds: the plug-in's own X window and the GTK window that
# holds it, which cover the same area. Found when they all agree on one area.
find_editor() {
    local id
    editor_areas=$(for id in $(xdotool search --onlyvisible --pid "$jalv_pid" 2>/dev/null); do
        [ "$id" != "$jalv_window" ] && geometry "$id"
    done | sort -u)
    [ -n "$editor_areas" ] && [ "$(printf '%s\n' "$editor_areas" | grep -c .)" -eq 1 ] || ! jalv_running
}

# shot NAME [X Y WIDTH HEIGHT]: the window tool's capture of jalv's window, or
# of an area of the editor given in the editor's logical 900 x 600
# coordinates; sets shot_output and returns the tool's status.
shot() {
    local name=$1
    shift
    local area=()
    [ $# -eq 4 ] && read -r -a area <<<"$(scaled "$@")"
    shot_output=$("$window_tool" shot "$jalv_window" "$work/$name.png" "${area[@]}" 2>>"$work/tool.log")
}
checksum() { printf '%s\n' "$shot_output" | sed -n 's/.* checksum \([0-9a-f]*\).*/\1/p'; }

# scaled X Y WIDTH HEIGHT: a logical area in jalv's window's pixels.
scaled() {
    awk -v x="$1" -v y="$2" -v w="$3" -v h="$4" -v ox="$editor_x" -v oy="$editor_y" -v s="$scale" \
        'function r(v) { return int(v + 0.5) } BEGIN { print r(ox + x * s), r(oy + y * s), r(w * s), r(h * s) }'
}

# Where the advanced layout's row of detection knobs appears; in the simple
# layout the lower half of the main knobs is there. The title beside the mode
# buttons is the same in both layouts.
advanced_row=(12 454 450 100)
title=(12 12 130 30)
advanced_button_centre=(306 27)
# BYPASS, in the title row's right part; its inside, away from the outline
# that shows keyboard focus.
bypass_button=(726 16 76 22)
bypass_button_centre=(764 27)

# The plug-in paints on its own schedule, and a shot can catch it with a first
# few pixels on a black window: an area counts as painted when two shots in a
# row show it alike.
row_before=
title_before=
settled_before() {
    local previous_row=$row_before previous_title=$title_before
    row_before=
    title_before=
    shot simple-row "${advanced_row[@]}" && row_before=$(checksum) &&
        shot simple-title "${title[@]}" && title_before=$(checksum) &&
        [ "$row_before" = "$previous_row" ] && [ "$title_before" = "$previous_title" ]
}
row_after=
row_changed() {
    local previous=$row_after
    row_after=
    if shot advanced-row "${advanced_row[@]}" && row_after=$(checksum) &&
        [ "$row_after" != "$row_before" ] && [ "$row_after" = "$previous" ]; then
        return 0
    fi
    ! jalv_running
}

Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
poll 20 display_ready || fail "Xvfb gave no display number in time"
kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended early"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
# The pointer starts in the middle of the screen; over the editor it would
# raise a tooltip.
xdotool mousemove 1919 1199 || fail "xdotool cannot move the pointer on $DISPLAY"

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
poll 10 server_up || fail "the dummy JACK server did not start"

jalv.gtk3 --jack-name "$client" -x "$uri" </dev/null >"$work/jalv.log" 2>&1 &
jalv_pid=$!

poll 30 find_jalv_window || fail "jalv showed no window in time: '$jalv_window'"
jalv_running || fail "jalv ended early"
poll 20 find_editor || fail "no single area for the plug-in's interface in jalv's window: '$editor_areas'"
jalv_running || fail "jalv ended early"

read -r jalv_x jalv_y jalv_width jalv_height <<<"$(geometry "$jalv_window")"
read -r x y width height <<<"$editor_areas"
if [ "$width" != 900 ] || [ "$height" != 600 ]; then
    fail "the interface opened at ${width}x$height, not 900x600"
fi
editor_x=$((x - jalv_x))
editor_y=$((y - jalv_y))
scale=$(awk -v w="$width" 'BEGIN { print w / 900 }')
if [ "$editor_x" -lt 0 ] || [ "$editor_y" -lt 0 ] || [ $((editor_x + width)) -gt "$jalv_width" ] ||
    [ $((editor_y + height)) -gt "$jalv_height" ]; then
    fail "the interface at $x,$y ${width}x$height is not inside jalv's window at $jalv_x,$jalv_y ${jalv_width}x$jalv_height"
fi

poll 20 settled_before || fail "the interface is not painted: $shot_output"
shot simple-interface 0 0 900 600 || fail "the interface is a flat colour: $shot_output"
shot simple || fail "cannot take jalv's window: $shot_output"

read -r click_x click_y _ _ <<<"$(scaled "${advanced_button_centre[@]}" 0 0)"
xdotool mousemove --sync $((jalv_x + click_x)) $((jalv_y + click_y)) click 1 ||
    fail "xdotool could not click at $((jalv_x + click_x)),$((jalv_y + click_y))"
# Out of the way again, so no hover colour or tooltip is in the next shots.
xdotool mousemove 1919 1199

poll 10 row_changed ||
    fail "the area of the advanced row did not change after clicking ADVANCED: $shot_output, checksum $row_before before"
jalv_running || fail "jalv ended after the click"
shot advanced-title "${title[@]}" || fail "the title is a flat colour after the click: $shot_output"
[ "$(checksum)" = "$title_before" ] ||
    fail "the title changed too, so the shots differ for another reason than the layout"
shot advanced || fail "cannot take jalv's window after the click: $shot_output"

# BYPASS: lit after the click (its look changes and settles), and still lit
# after more than a second of audio, a few hundred of jalv's blocks.
shot bypass-off "${bypass_button[@]}" || fail "BYPASS is a flat colour: $shot_output"
bypass_off=$(checksum)
read -r click_x click_y _ _ <<<"$(scaled "${bypass_button_centre[@]}" 0 0)"
xdotool mousemove --sync $((jalv_x + click_x)) $((jalv_y + click_y)) click 1 ||
    fail "xdotool could not click BYPASS at $((jalv_x + click_x)),$((jalv_y + click_y))"
xdotool mousemove 1919 1199
bypass_on=
bypass_lit() {
    local previous=$bypass_on
    bypass_on=
    if shot bypass-on "${bypass_button[@]}" && bypass_on=$(checksum) &&
        [ "$bypass_on" != "$bypass_off" ] && [ "$bypass_on" = "$previous" ]; then
        return 0
    fi
    ! jalv_running
}
poll 10 bypass_lit || fail "BYPASS did not light after the click: $shot_output, checksum $bypass_off before"
jalv_running || fail "jalv ended after the click on BYPASS"
lit_since=$SECONDS
while [ $((SECONDS - lit_since)) -le 2 ]; do
    shot bypass-held "${bypass_button[@]}" || fail "BYPASS is a flat colour while playing: $shot_output"
    [ "$(checksum)" = "$bypass_on" ] ||
        fail "BYPASS went out $((SECONDS - lit_since)) s after it lit (checksum $(checksum), lit $bypass_on, off $bypass_off)"
    sleep 0.2
done
jalv_running || fail "jalv ended while bypassed"

"$window_tool" close "$jalv_window" >>"$work/tool.log" 2>&1 || fail "jalv's window does not take WM_DELETE_WINDOW"
poll 10 jalv_gone || fail "jalv did not quit when its window was closed"
wait "$jalv_pid"
status=$?
jalv_pid=
[ "$status" -eq 0 ] || fail "jalv exited with status $status"

echo "PASS: jalv.gtk3 showed the interface at 900x600, a click on ADVANCED switched its layout, a click on BYPASS stayed lit while playing, and jalv quit cleanly"
exit 0
