#!/usr/bin/env bash
# Starts the built Standalone application on a virtual X server that this
# script starts and stops itself, with a home of its own and no sound card:
# its window, titled "Tolvo", must show the painted editor; closing it the way
# a window manager's close button does must make the application save its
# settings and exit by itself with status 0.
#
# The framework's standalone wrapper opens no audio device when there is none
# and says nothing about it: the window still shows, with the wrapper's "Audio
# input is muted" bar above the editor, and the settings file records an empty
# audio setup.
#
# Usage: standalone_window.sh STANDALONE WINDOW_TOOL
# Exits 77 when a tool is not installed, so CTest reports the test as skipped.
# Set TOLVO_DESKTOP_SHOTS to a folder to keep the screenshot.

set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

app=$1
window_tool=$2

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
[ -x "$app" ] || { echo "FAIL: no Standalone application at $app"; exit 1; }
[ -x "$window_tool" ] || { echo "FAIL: no window tool at $window_tool"; exit 1; }

work=$(mktemp -d /tmp/tolvo-standalone-XXXXXX)
xvfb_pid=
app_pid=

unset DISPLAY
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
# Where the framework's standalone wrapper keeps its settings on Linux.
settings=$HOME/.config/Tolvo.settings


cleanup() {
    [ -n "$app_pid" ] && stop "$app_pid" 5
    [ -n "$xvfb_pid" ] && stop "$xvfb_pid" 5
    if [ -n "${TOLVO_DESKTOP_SHOTS:-}" ] && [ -f "$work/standalone.png" ] && mkdir -p "$TOLVO_DESKTOP_SHOTS"; then
        cp "$work/standalone.png" "$TOLVO_DESKTOP_SHOTS/standalone.png"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in xvfb app tool; do
        echo "--- $log output"
        cat "$work/$log.log" 2>/dev/null
    done
    exit 1
}


display_ready() { grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null || ! kill -0 "$xvfb_pid" 2>/dev/null; }
app_running() { kill -0 "$app_pid" 2>/dev/null; }
app_gone() { ! app_running; }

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
    if shot_output=$("$window_tool" shot "$window" "$work/standalone.png" 2>>"$work/tool.log"); then
        [ "$shot_output" = "$previous" ]
        return
    fi
    ! app_running
}

Xvfb -displayfd 5 -screen 0 1920x1200x24 -nolisten tcp -noreset 5>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
poll 20 display_ready || fail "Xvfb gave no display number in time"
kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended early"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# A window manager makes the atoms of its protocols when it starts, and the
# framework only offers its windows' close message if they exist by then. The
# pointer starts in the middle of the screen, where the window opens; over the
# editor it would raise a tooltip.
"$window_tool" wm-atoms 2>>"$work/tool.log" || fail "cannot make the window manager's atoms on $DISPLAY"
xdotool mousemove 1919 1199 || fail "xdotool cannot move the pointer on $DISPLAY"

"$app" </dev/null >"$work/app.log" 2>&1 &
app_pid=$!

poll 30 find_window || fail "no single visible window titled Tolvo in time: '$window'"
app_running || fail "the application ended early"
poll 20 painted || fail "the window is not painted: $shot_output"
app_running || fail "the application ended while showing its window"

# With no sound card the application must still not stop at a message box or a
# settings dialog: its window is the only one it shows.
shown=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null)
if [ "$shown" != "$window" ]; then
    titles=$(for id in $shown; do printf "'%s' " "$(xdotool getwindowname "$id" 2>/dev/null)"; done)
    fail "the application shows other windows besides its own: $titles"
fi

"$window_tool" close "$window" >>"$work/tool.log" 2>&1 || fail "the window does not take WM_DELETE_WINDOW"
poll 10 app_gone || fail "the application did not quit when its window was closed"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "the application exited with status $status"

# Closing the window saves the plug-in's state: the application went through
# its own quitting, not through an accident.
grep -q '<VALUE name="filterState" val="[0-9][0-9]*\.' "$settings" 2>/dev/null ||
    fail "no saved plug-in state in $settings: $(cat "$settings" 2>/dev/null)"

echo "PASS: the Standalone window showed the painted editor and the application quit with status 0 when it was closed"
exit 0
