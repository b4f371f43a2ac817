#!/usr/bin/env bash
# Starts the built Standalone application on a virtual X server with openbox,
# both started and stopped by this script, with a home of its own and no sound
# card: its window, titled "Tolvo", must show the painted editor within the
# screen; dragging the editor's resize corner to the screen's far corner must
# leave the whole window on the screen; closing it the way a window manager's
# close button does must make the application save its settings and exit by
# itself with status 0. Started again on a smaller screen, it must open at the
# size it saved, made to fit that screen.
#
# The framework's standalone wrapper opens no audio device when there is none
# and says nothing about it: the window still shows, with the wrapper's "Audio
# input is muted" bar above the editor, and the settings file records an empty
# audio setup.
#
# Usage: standalone_window.sh STANDALONE WINDOW_TOOL
# Exits 77 when a tool is not installed, so CTest reports the test as skipped.
# Set TOLVO_DESKTOP_SHOTS to a folder to keep the screenshots.

set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

app=$1
window_tool=$2

for tool in Xvfb xdotool openbox; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
[ -x "$app" ] || { echo "FAIL: no Standalone application at $app"; exit 1; }
[ -x "$window_tool" ] || { echo "FAIL: no window tool at $window_tool"; exit 1; }

work=$(mktemp -d /tmp/tolvo-standalone-XXXXXX)
xvfb_pid=
wm_pid=
app_pid=

unset DISPLAY
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
# Where the framework's standalone wrapper keeps its settings on Linux.
settings=$HOME/.config/Tolvo.settings

stop_display() {
    [ -n "$wm_pid" ] && stop "$wm_pid" 5
    [ -n "$xvfb_pid" ] && stop "$xvfb_pid" 5
    wm_pid=
    xvfb_pid=
}

cleanup() {
    [ -n "$app_pid" ] && stop "$app_pid" 5
    stop_display
    if [ -n "${TOLVO_DESKTOP_SHOTS:-}" ] && mkdir -p "$TOLVO_DESKTOP_SHOTS"; then
        for shot in "$work"/*.png; do
            [ -f "$shot" ] && cp "$shot" "$TOLVO_DESKTOP_SHOTS/standalone-$(basename "$shot")"
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in xvfb openbox app tool; do
        echo "--- $log output"
        cat "$work/$log.log" 2>/dev/null
    done
    exit 1
}

display_ready() { grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null || ! kill -0 "$xvfb_pid" 2>/dev/null; }
app_running() { kill -0 "$app_pid" 2>/dev/null; }
app_gone() { ! app_running; }

# start_display WIDTH HEIGHT: a server of that size with openbox managing it.
start_display() {
    screen_width=$1
    screen_height=$2
    rm -f "$work/display"
    Xvfb -displayfd 5 -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp -noreset \
        5>"$work/display" >>"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    poll 20 display_ready || fail "Xvfb gave no display number in time"
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended early"
    DISPLAY=":$(head -n 1 "$work/display")"
    export DISPLAY

    # A window manager makes the atoms of its protocols when it starts, and
    # the framework only offers its windows' close message if they exist by
    # then.
    "$window_tool" wm-atoms 2>>"$work/tool.log" || fail "cannot make the window manager's atoms on $DISPLAY"
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    wm_pid=$!
    "$window_tool" wait-wm 10 >>"$work/tool.log" 2>&1 || fail "openbox does not manage $DISPLAY"
    # The pointer starts away from the window; over the editor it would raise
    # a tooltip.
    xdotool mousemove "$((screen_width - 1))" "$((screen_height - 1))" ||
        fail "xdotool cannot move the pointer on $DISPLAY"
}

# The application's one visible window titled "Tolvo".
find_window() {
    window=$(xdotool search --onlyvisible --pid "$app_pid" --name '^Tolvo$' 2>/dev/null)
    [ "$(printf '%s\n' "$window" | grep -c .)" -eq 1 ] || ! app_running
}

# The editor paints on its own schedule after the window maps, and a shot can
# catch it half done: it counts as painted when two shots in a row are alike.
shot_output=
painted() {
    local previous=$shot_output
    if shot_output=$("$window_tool" shot "$window" "$work/$shot_name.png" 2>>"$work/tool.log"); then
        [ "$shot_output" = "$previous" ]
        return
    fi
    ! app_running
}

# The window's frame on the screen, "X Y WIDTH HEIGHT"; settled when two reads
# in a row agree.
frame=
frame_settled() {
    local previous=$frame
    frame=$("$window_tool" frame "$window" 2>>"$work/tool.log") && [ "$frame" = "$previous" ]
}

on_screen() {
    local x y width height
    read -r x y width height <<<"$frame"
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + width)) -le "$screen_width" ] &&
        [ $((y + height)) -le "$screen_height" ]
}

# open_app SHOT_NAME: starts the application and waits for its painted window.
open_app() {
    shot_name=$1
    shot_output=
    "$app" </dev/null >>"$work/app.log" 2>&1 &
    app_pid=$!
    poll 30 find_window || fail "no single visible window titled Tolvo in time: '$window'"
    app_running || fail "the application ended early"
    poll 20 painted || fail "the window is not painted: $shot_output"
    app_running || fail "the application ended while showing its window"
    poll 10 frame_settled || fail "the window does not settle: $frame"
    on_screen || fail "the window opens at $frame, not all on the ${screen_width}x$screen_height screen"
}

# close_app: closes the window as a window manager's close button does; the
# application must quit with status 0.
close_app() {
    "$window_tool" close "$window" >>"$work/tool.log" 2>&1 || fail "the window does not take WM_DELETE_WINDOW"
    poll 10 app_gone || fail "the application did not quit when its window was closed"
    wait "$app_pid"
    local status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "the application exited with status $status"
}

start_display 1920 1200
open_app opened

# With no sound card the application must still not stop at a message box or a
# settings dialog: its window is the only one it shows.
shown=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null)
if [ "$shown" != "$window" ]; then
    titles=$(for id in $shown; do printf "'%s' " "$(xdotool getwindowname "$id" 2>/dev/null)"; done)
    fail "the application shows other windows besides its own: $titles"
fi

# Where the user moves the window is theirs, hanging past an edge too: only
# growing pulls it back onto the screen. Then it goes back where it opened.
opened=$frame
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowmove --sync "$window" "$((screen_width - 300))" "$Y" || fail "xdotool cannot move the window"
frame=
poll 10 frame_settled || fail "the window does not settle after a move: $frame"
read -r moved_x _ moved_width _ <<<"$frame"
[ $((moved_x + moved_width)) -gt "$screen_width" ] ||
    fail "moved past the screen's right edge, the window was pulled back to $frame"
xdotool windowmove --sync "$window" "$X" "$Y" || fail "xdotool cannot move the window back"
frame=
poll 10 frame_settled || fail "the window does not settle after moving back: $frame"
[ "$frame" = "$opened" ] || fail "moved back, the window is at $frame, not where it opened ($opened)"

# The editor's resize corner, in the window's bottom-right corner inside its
# 4-pixel border, dragged to the far corner of the screen.
corner_x=$((X + WIDTH - 9))
corner_y=$((Y + HEIGHT - 9))
xdotool mousemove --sync "$corner_x" "$corner_y" mousedown 1 || fail "xdotool cannot press on the resize corner"
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --sync $((corner_x + (screen_width - 2 - corner_x) * step / 10)) \
        $((corner_y + (screen_height - 2 - corner_y) * step / 10)) || break
done
xdotool mouseup 1
xdotool mousemove "$((screen_width - 1))" "$((screen_height - 1))"
frame=
poll 10 frame_settled || fail "the window does not settle after the resize: $frame"
[ "$frame" != "$opened" ] || fail "dragging the resize corner did not resize the window ($frame)"
on_screen || fail "dragged to the screen's corner the window is at $frame, not all on the ${screen_width}x$screen_height screen"
shot_name=grown
"$window_tool" shot "$window" "$work/$shot_name.png" >>"$work/tool.log" 2>&1

close_app
# Closing the window saves the plug-in's state: the application went through
# its own quitting, not through an accident.
grep -q '<VALUE name="filterState" val="[0-9][0-9]*\.' "$settings" 2>/dev/null ||
    fail "no saved plug-in state in $settings: $(cat "$settings" 2>/dev/null)"
grown=$frame

# The size it saved is too large for a smaller screen.
stop_display
start_display 1280 800
open_app small-screen
close_app

echo "PASS: the Standalone window showed the painted editor on the screen ($opened), stayed on it when grown to $grown, opened within a 1280x800 screen at $frame, and the application quit with status 0 each time"
exit 0
