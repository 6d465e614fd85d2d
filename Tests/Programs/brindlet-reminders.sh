#!/usr/bin/env bash
# A reminder from BrindletHelper and the way back to its task in Brindlet,
# both programs as built, on a real X server with a window manager: the
# reminder window opens within a second of its minute; "View" (clicked
# through the X test extension) closes it, hides the helper's window and
# brings Brindlet forward with the task's sheet open and the task selected,
# whether Brindlet ran, did not run, or was still starting; a request from
# any other process for a sheet outside the sheet folder changes nothing;
# a click on the task's row in the helper's list does what "View" does.
# The clock of each program starts a few seconds before the reminder's
# minute (BRINDLET_TEST_WALL_CLOCK); sounds go to libcanberra's null driver.
# Usage: brindlet-reminders.sh <brindlet> <brindlet-helper> <brindlet-screen-grab> [screenshot.png]
#   (run by scripts/with-x11.sh)
set -euo pipefail
brindlet=$1
helper=$2
grab=$3
screenshot=${4:-}
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xprop xwininfo dbus-send python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-reminders

export TZ=UTC CANBERRA_DRIVER=null BRINDLET_TEST_PROBE=1
home=$scratch/home
folder=$home/data/Brindlet
mkdir -p "$home/home" "$folder" "$scratch/outside"
uuid=0A1B2C3D-4E5F-4A6B-8C9D-0E1F2A3B4C5D
# The reminder's minute: a day ahead of the real clock, so that nothing of
# the real time can stand in for it.
minute=$(( ($(date +%s) / 60 + 24 * 60) * 60 ))

python3 - "$folder" "$scratch/outside" "$minute" "$uuid" "$(dirname "$0")/../Fixtures/Sheets/TwoTaskLists.brproj" <<'PY'
import copy, datetime, plistlib, sys, wave
folder, outside, minute, uuid, template = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
base = plistlib.load(open(template, "rb"))
card = base["system.objects"][0]
row = copy.deepcopy(card["browser"]["system.objects"][0])
for key in ("system.objects", "notificationDate", "started", "ended"):
    row.pop(key, None)
due = datetime.datetime.fromtimestamp(minute, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S +0000")

def sheet(path, title, text, task_uuid, with_due):
    task = dict(row, text=text, uuid=task_uuid, completed=False, dateStyle=1, dateNotify=1 if with_due else 0,
                dateRepeat=0, relativeDate=False, timerRunning=False)
    if with_due:
        task["due"] = due
    else:
        task.pop("due", None)
    c = dict(card, title=title, uuid=task_uuid[::-1])
    c["browser"] = dict(card["browser"], **{"system.objects": [task]})
    plistlib.dump({"system.objects": [c]}, open(path, "wb"), fmt=plistlib.FMT_XML)

sheet(folder + "/Work.brproj", "Work", "Call the bank", uuid, True)
sheet(folder + "/Home.brproj", "Home", "Water the plants", "11111111-2222-4333-8444-555555555555", False)
sheet(outside + "/Elsewhere.brproj", "Elsewhere", "Not ours", "99999999-2222-4333-8444-555555555555", False)
with wave.open(outside + "/ding.wav", "wb") as sound:
    sound.setnchannels(1); sound.setsampwidth(2); sound.setframerate(8000)
    sound.writeframes(b"\0\0" * 800)
PY
preferences() {  # Brindlet opens on Home; the helper's rows in DejaVu Sans of 12 points
    write_preferences "$home/config" "<key>user.TPreferences.alertSoundPath</key><string>$scratch/outside/ding.wav</string>
<key>user.project-current</key><string>$folder/Home.brproj</string>
<key>user.helper.fontFamily</key><string>DejaVu Sans</string><key>user.helper.fontSize</key><integer>12</integer>"
}
preferences
# Run in the background only (it becomes the program: $! is its process).
in_home() {
    exec env HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" "$@"
}

# ---- the programs ----
start_brindlet() {  # Brindlet on the Home sheet
    in_home BRINDLET_TEST_WALL_CLOCK=$((minute - 30)) "$brindlet" \
        >>"$scratch/brindlet.log" 2>&1 &
    brindlet_pid=$!
    pids+=("$brindlet_pid")
}
brindlet_opened() { grep -qF "Opened the sheet $folder/$1.brproj." "$scratch/brindlet.log"; }
probe() {
    dbus-send --session --print-reply=literal --dest=org.brindlet.Instance.com.orvandel.Brindlet \
        /org/brindlet/TestProbe "org.brindlet.TestProbe.$1" 2>/dev/null | sed 's/^ *//'
}
shows_task() { [[ $(probe OpenSheet) == "$folder/Work.brproj" && $(probe SelectedTask) == "$uuid" ]]; }
# Our Brindlets (this home's), whoever started them.
brindlets() {
    local pid
    for pid in $(pgrep -x brindlet || true); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "HOME=$home/home" && echo "$pid"
    done
}
active_pid() {
    local active
    active=$(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
    [[ -n $active && $active != 0x0 ]] && xprop -id "$active" _NET_WM_PID | sed -n 's/.* = //p'
}

# named_window <pid> <title>: the program's visible window of that exact
# title (the name and the process both, which xdotool's search alone does
# not require).
named_window() {
    local id
    for id in $(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null); do
        [[ $(xprop -id "$id" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p') == "$1" ]] && echo "$id" && return 0
    done
    return 1
}

# start_helper: the helper, its clock 4 s before the reminder's minute;
# sets $helper_pid and $minute_at (the real time its minute comes).
start_helper() {
    local started
    started=$(date +%s.%N)
    in_home BRINDLET_TEST_WALL_CLOCK=$((minute - 4)) "$helper" >>"$scratch/helper.log" 2>&1 &
    helper_pid=$!
    pids+=("$helper_pid")
    minute_at=$(awk -v s="$started" 'BEGIN { printf "%.3f", s + 4 }')
    helper_window=""
    find_helper() { helper_window=$(named_window "$helper_pid" BrindletHelper); }
    eventually find_helper || fail "no helper window appeared"
}
stop_helper() {
    kill "$helper_pid" 2>/dev/null || true
    wait "$helper_pid" 2>/dev/null || true
}

# wait_for_reminder: the reminder window within 1 s of the helper's minute
# (never before it); sets $reminder.
wait_for_reminder() {
    reminder=""
    local tries now
    for ((tries = 0; tries < 150; ++tries)); do
        reminder=$(named_window "$helper_pid" Reminder || true)
        [[ -n $reminder ]] && break
        sleep 0.05
    done
    now=$(date +%s.%N)
    [[ -n $reminder ]] || fail "no reminder window opened"
    local late
    late=$(awk -v n="$now" -v m="$minute_at" 'BEGIN { printf "%.2f", n - m }')
    awk -v d="$late" 'BEGIN { exit !(d < 1.3 && d > -0.2) }' ||
        fail "the reminder window came $late s after its minute"
}
click_view() {
    # "View" lies at the bottom right of the window's content (the nib's frame).
    sleep 0.3
    xdotool mousemove --window "$reminder" 335 104 click 1
}
reminder_closed() { ! xwininfo -id "$reminder" 2>/dev/null | grep -q IsViewable; }
helper_hidden() { ! xwininfo -id "$helper_window" | grep -q IsViewable; }

# ---- Brindlet running on Home ----
start_brindlet
eventually brindlet_opened Home || fail "Brindlet did not open Home"
start_helper
wait_for_reminder
click_view
eventually reminder_closed || fail "View did not close the reminder window"
eventually helper_hidden || fail "View did not hide the helper's window"
eventually shows_task || fail "Brindlet shows $(probe OpenSheet) and $(probe SelectedTask), not Work and the task"
front() { [[ $(active_pid) == "$brindlet_pid" ]]; }
eventually front || fail "Brindlet is not in front (the active window is of $(ps -o comm= -p "$(active_pid)"))"
if [[ -n $screenshot ]]; then
    "$grab" "$screenshot" >/dev/null || fail "no screenshot"
fi

# ---- a request for a sheet outside the sheet folder changes nothing ----
# The notification as any program on the session bus can post it.
request=$(printf '%s' "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>sheet</key><string>$scratch/outside/Elsewhere.brproj</string><key>task</key><string>99999999-2222-4333-8444-555555555555</string></dict></plist>" |
    od -An -tu1 -v | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
dbus-send --session --type=signal /org/brindlet/Notifications org.brindlet.Notifications.Posted \
    string:com.orvandel.Brindlet.selectedTask string: "array:byte:$request"
ignored() { grep -q "request to show a task of .*Elsewhere.brproj was ignored" "$scratch/brindlet.log"; }
eventually ignored || fail "the request from outside was not refused"
shows_task || fail "the request from outside changed Brindlet: $(probe OpenSheet), $(probe SelectedTask)"
stop_helper
kill "$brindlet_pid"
wait "$brindlet_pid" 2>/dev/null || true

# ---- Brindlet not running: View starts it ----
[[ -z $(brindlets) ]] || fail "a Brindlet is left: $(brindlets)"
start_helper
wait_for_reminder
click_view
eventually reminder_closed || fail "View did not close the reminder window"
for ((tries = 0; tries < 100; ++tries)); do
    shows_task && break
    sleep 0.1
done
shows_task || fail "the started Brindlet shows $(probe OpenSheet) and $(probe SelectedTask) after 10 s"
[[ $(brindlets | wc -l) == 1 ]] || fail "not one Brindlet: $(brindlets | tr '\n' ' ')"
stop_helper
for pid in $(brindlets); do
    kill "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
done

# ---- Brindlet still starting: the request reaches the one that starts ----
start_helper
wait_for_reminder
start_brindlet
click_view
for ((tries = 0; tries < 100; ++tries)); do
    shows_task && break
    sleep 0.1
done
shows_task || fail "the starting Brindlet shows $(probe OpenSheet) and $(probe SelectedTask) after 10 s"
sleep 1
[[ $(brindlets | wc -l) == 1 ]] || fail "not one Brindlet: $(brindlets | tr '\n' ' ')"
for pid in $(brindlets); do
    kill "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
done

stop_helper

# ---- a click on the task in the helper's list opens it in Brindlet ----
preferences
start_brindlet
eventually brindlet_opened Home || fail "Brindlet did not open Home again"
# The helper's clock ten minutes before the reminder: no reminder window.
in_home BRINDLET_TEST_WALL_CLOCK=$((minute - 600)) "$helper" >>"$scratch/helper.log" 2>&1 &
helper_pid=$!
pids+=("$helper_pid")
eventually find_helper || fail "no helper window appeared"
shows_task && fail "Brindlet shows the task before the click"
sleep 0.7
# The one row, under the header "Work": 61 to 79 points below the window's
# top (the close box's half, the filter's room and the header above it).
xdotool mousemove --window "$helper_window" 120 70 click 1
eventually shows_task || fail "the click on the row shows $(probe OpenSheet) and $(probe SelectedTask) in Brindlet"
eventually helper_hidden || fail "the click on the row did not hide the helper's window"
stop_helper
kill "$brindlet_pid"
echo "PASS"
