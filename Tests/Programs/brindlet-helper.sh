#!/usr/bin/env bash
# BrindletHelper on a real X server with a window manager, as a user starts
# it: its window where it belongs and as the window manager sees it, the
# hot key, one instance per login (a second launch shows the first's window
# and ends with success), the end the system asks for, and the window's
# place kept for the next start.
# Usage: brindlet-helper.sh <brindlet-helper>   (run by scripts/with-x11.sh)
set -euo pipefail
helper=$1
# A session bus of its own: the helper keeps one instance per bus, and
# other tests start theirs at the same time.
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xprop xwininfo dbus-send; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-helper

home=$scratch/home
mkdir -p "$home/home" "$home/data/Brindlet"
# Command-option-B, which the X server sees as Ctrl+Alt+B.
write_preferences "$home/config" "<key>user.TPreferences.helperActivationKey</key>
<dict><key>code</key><integer>11</integer><key>modifiers</key><integer>2304</integer></dict>"

start() {
    HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
        "$helper" >>"$scratch/helper.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    window=""
    find_window() { window=$(program_window "$pid" BrindletHelper); }
    eventually find_window || fail "no helper window appeared"
}
map_state() { xwininfo -id "$window" | sed -n 's/^ *Map State: //p'; }
is_mapped() { [[ $(map_state) == IsViewable ]]; }
is_unmapped() { [[ $(map_state) == IsUnMapped ]]; }
origin() { xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left [XY]: *//p' | tr '\n' ' '; }
has_states() {
    local states
    states=$(xprop -id "$window" _NET_WM_STATE)
    [[ $states == *_NET_WM_STATE_SKIP_TASKBAR* && $states == *_NET_WM_STATE_SKIP_PAGER* ]]
}
name_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.brindlet.Instance.com.orvandel.BrindletHelper |
        grep -q "boolean true"
}

# ---- the first start: bottom right of the 1280 × 800 screen, a utility
# window out of the task bar and the pager ----
start
eventually is_mapped || fail "the window was not shown ($(map_state))"
eventually name_owned || fail "the helper does not own its name on the session bus"
[[ $(origin) == "948 368 " ]] || fail "the window is not 32 points in from the bottom right: $(origin)"
xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q "_NET_WM_WINDOW_TYPE_UTILITY" ||
    fail "not a utility window: $(xprop -id "$window" _NET_WM_WINDOW_TYPE)"
eventually has_states || fail "the window lacks a state: $(xprop -id "$window" _NET_WM_STATE)"

# ---- the hot key hides and shows it ----
sleep 0.6
xdotool key ctrl+alt+b
eventually is_unmapped || fail "the hot key did not hide the window ($(map_state))"
sleep 0.6
xdotool key ctrl+alt+b
eventually is_mapped || fail "the hot key did not show the window ($(map_state))"

# ---- a second launch shows the hidden window of the first and ends with success ----
sleep 0.6
xdotool key ctrl+alt+b
eventually is_unmapped || fail "the hot key did not hide the window again ($(map_state))"
status=0
timeout 20 env HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    "$helper" >"$scratch/second.log" 2>&1 || status=$?
((status == 0)) || fail "the second launch ended with status $status"
eventually is_mapped || fail "the second launch did not show the first's window ($(map_state))"
kill -0 "$pid" 2>/dev/null || fail "the first helper ended"

# ---- moved, then ended by the system: it quits with success and its place
# is there at the next start ----
xdotool windowmove --sync "$window" 200 150 2>/dev/null || xdotool windowmove "$window" 200 150
moved() { [[ $(origin) == "200 150 " ]]; }
eventually moved || fail "the window was not moved: $(origin)"
sleep 0.3
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
((status == 0)) || fail "SIGTERM ended the helper with status $status"
grep -q "user.TWindowLayout.mainWindow" "$home/config/brindlet/com.orvandel.Brindlet.plist" ||
    fail "the window's layout was not kept in the desktop program's preferences"
name_owned && fail "the helper's name stayed on the bus after it ended"
start
eventually is_mapped || fail "the restarted helper did not show its window"
eventually moved || fail "the window's place was not restored: $(origin)"

if grep -q "^Warning: " "$scratch/helper.log"; then
    fail "the helper wrote warnings"
fi
if grep -l "runtime error\|AddressSanitizer\|LeakSanitizer" "$scratch"/*.log >/dev/null 2>&1; then
    fail "a sanitizer reported a fault"
fi
echo "ok"
