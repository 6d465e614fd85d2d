#!/usr/bin/env bash
# What a user's sheets go through on a real X server, read back by Python's
# own property-list reader:
# - a sheet holding a card and a row this version cannot show survives ten
#   edits and a restart with both kept as they were;
# - a sheet folder that stops taking saves: opening another sheet asks, and
#   "Cancel" keeps the sheet open with its changes; quitting asks, "Quit"
#   keeps the changes in a recovery copy, the exit status says they were not
#   saved, and the next start names the copy;
# - asked to end (SIGTERM) while the question about another program's
#   change is up, the program ends within 5 s with both versions on disk.
# Permissions must stop the program here, so a root user runs it as an
# unprivileged one.
# Usage: brindlet-sheets.sh <brindlet>   (run by scripts/with-x11.sh)
# With BRINDLET_SHEETS_SCREENSHOT=<path>, the restarted program's screenshot
# (the card with its kept row) is kept there for a look.
set -euo pipefail
brindlet=$1
share=$(cd "$(dirname "$brindlet")/../share/brindlet" && pwd)

if [[ $(id -u) == 0 ]]; then
    user_home=$(mktemp -d /tmp/brindlet-sheets-user.XXXXXX)
    chmod 700 "$user_home"
    chown 65534:65534 "$user_home"
    status=0
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env HOME="$user_home" TMPDIR="$user_home" XDG_RUNTIME_DIR="$user_home" \
        XDG_DATA_HOME="$user_home/data" XDG_CONFIG_HOME="$user_home/config" XDG_CACHE_HOME="$user_home/cache" \
        XDG_STATE_HOME="$user_home/state" BRINDLET_SHEETS_SCREENSHOT="${BRINDLET_SHEETS_SCREENSHOT:+$user_home/shot.png}" \
        "$0" "$@" || status=$?
    if [[ -n ${BRINDLET_SHEETS_SCREENSHOT:-} && -f $user_home/shot.png ]]; then
        cp "$user_home/shot.png" "$BRINDLET_SHEETS_SCREENSHOT"
    fi
    rm -rf "$user_home"
    exit $status
fi
# A session bus of its own: brindlet keeps one instance per bus.
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xwininfo xprop python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-sheets
# The sheet folder is made read-only on the way: writable again before the
# scratch folder goes.
eval "$(declare -f cleanup | sed '1s/cleanup/remove_scratch/')"
cleanup() {
    chmod -R u+w "$scratch" 2>/dev/null || true
    remove_scratch
}

home=$scratch/home
sheets=$home/data/Brindlet
state=$home/state
mkdir -p "$home/home" "$sheets"
kept=$sheets/Kept.brproj
other=$sheets/Other.brproj
write_preferences "$home/config" "<key>user.project-current</key><string>$kept</string>
<key>user.project-folder</key><string>$sheets</string>"

# The demo sheet with a row of a later version (a progress row) after the
# first row and a card of a later version before the demo card.
python3 - "$share/Sheets/Demo.brproj" "$kept" "$other" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
sheet.pop("image", None)
card = sheet["system.objects"][0]
card["browser"]["system.objects"].insert(1, {"system.class": "TProgressRow", "text": "", "style": 2})
sheet["system.objects"].insert(0, {"system.class": "TTimelineCard", "title": "Later", "zoom": 7,
                                   "lanes": [{"name": "caf\u00e9"}], "stamp": b"\x00\x01"})
with open(sys.argv[2], "wb") as file:
    plistlib.dump(sheet, file)
with open(sys.argv[3], "wb") as file:
    plistlib.dump({"system.objects": []}, file)
PY

# The parts of a sheet (or copy) that must not change: the card this
# version cannot show, and the progress row in its place among the rows that
# were there before (edited rows are left out).
kept_parts() {
    python3 - "${1:-$kept}" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
objects = sheet["system.objects"]
print(repr(objects[0]))
rows = [card for card in objects if "browser" in card][0]["browser"]["system.objects"]
for row in rows:
    if row.get("system.class") == "TProgressRow":
        print(repr(row))
    elif not row.get("text", "").startswith("edit "):
        print(row.get("system.class"), row.get("text"))
PY
}
rows() {
    python3 - "${1:-$kept}" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
for card in sheet["system.objects"]:
    for row in card.get("browser", {}).get("system.objects", []):
        print(row.get("text", "") + (" done" if row.get("completed") else ""))
PY
}
original=$(kept_parts)
[[ $(sed -n 3p <<<"$original") == *TProgressRow* ]] || fail "the progress row is not the second row: $original"

# start <name> [environment...]: brindlet in the home, its output in
# <name>.log; sets $pid, $window and $top (the window's top on the screen).
start() {
    local name=$1
    shift
    current=$name
    env HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
        XDG_STATE_HOME="$state" "$@" "$brindlet" >"$scratch/$name.log" 2>&1 &
    await_desktop "$name" "$scratch/$name.log" "$kept"
    sleep 0.5
}
ended() { ! kill -0 "$pid" 2>/dev/null; }
# wait_for_end <what> <status> [seconds]
wait_for_end() {
    local tries
    for ((tries = 0; tries < ${3:-10} * 10; ++tries)); do
        ended && break
        sleep 0.1
    done
    ended || fail "$current: $1 did not end the program within ${3:-10} s"
    local status=0
    wait "$pid" || status=$?
    ((status == $2)) || fail "$current: the program ended with status $status after $1, not $2"
}
# A question of the program is up: a dialog window of its own.
dialog=""
question_up() {
    local id
    dialog=""
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
        if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
            dialog=$id
            return 0
        fi
    done
    return 1
}
no_question() { ! question_up; }
stamp() { stat -c %Y.%s "$kept"; }
select_first_row() {
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    # The demo card lies at 200,90 of the window (right of the sheet strip),
    # its first row 50 points below its top.
    xdotool mousemove 320 $((top + 140)) click 1
    sleep 0.3
}

# ---- ten edits and a restart keep what this version cannot show ----
start first
grep -qF "Notice: The sheet $kept holds 1 card and 1 row this version of Brindlet cannot show; they are kept as they are." \
    "$scratch/first.log" || fail "no notice of what is kept"
select_first_row
for ((edit = 1; edit <= 10; ++edit)); do
    xdotool key Return
    sleep 0.2
    xdotool type --delay 20 "edit $edit"
    xdotool key Return
    sleep 0.3
done
sleep 2.5
kill -TERM "$pid"
wait_for_end SIGTERM 0
[[ $(kept_parts) == "$original" ]] || fail "the card or row this version cannot show changed:
$(kept_parts)"
(($(rows | grep -c '^edit ') == 10)) || fail "the ten edits were not saved: $(rows)"
start second BRINDLET_SCREENSHOT="$scratch/second.png"
[[ $(kept_parts) == "$original" ]] || fail "the restart changed what is kept"
shot() { grep -q "^Screenshot: " "$scratch/second.log"; }
eventually shot || fail "the restarted program wrote no screenshot"
if [[ -n ${BRINDLET_SHEETS_SCREENSHOT:-} ]]; then
    cp "$scratch/second.png" "$BRINDLET_SHEETS_SCREENSHOT"
fi
xdotool key ctrl+q
wait_for_end Quit 0
[[ $(kept_parts) == "$original" ]] || fail "quitting changed what is kept"
rows_before=$(rows)

# ---- a sheet folder that stops taking saves ----
start third
select_first_row
xdotool key space
chmod a-w "$sheets"
eventually question_up || fail "the failed save was not told"
xdotool windowactivate --sync "$dialog" key Return 2>/dev/null || xdotool key Return
eventually no_question || fail "the failed save's alert stayed"
# Another sheet, handed over by a second launch: the program asks first.
env HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$state" "$brindlet" "$other" >"$scratch/handover.log" 2>&1 || true
eventually question_up || fail "opening another sheet did not ask about the changes"
xdotool windowactivate --sync "$dialog" key Escape 2>/dev/null || xdotool key Escape
eventually no_question || fail "Cancel did not take the question down"
sleep 0.5
grep -qF "Opened the sheet $other." "$scratch/third.log" && fail "Cancel opened the other sheet"
kill -0 "$pid" || fail "the program ended"
# Quitting asks too; "Quit" (the third button) keeps the changes in a recovery copy.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key ctrl+q
eventually question_up || fail "quitting did not ask about the changes"
xdotool windowactivate --sync "$dialog" 2>/dev/null || true
xdotool key alt+q
wait_for_end "Quit with changes that cannot be saved" 1
[[ $(rows) == "$rows_before" ]] || fail "the read-only sheet changed"
recovered=$(find "$state/brindlet/Recovered" -name 'Kept *.brproj' 2>/dev/null | head -n 1)
[[ -n $recovered ]] || fail "no recovery copy was written"
[[ $(rows "$recovered") != "$rows_before" ]] || fail "the recovery copy does not hold the change"
[[ $(kept_parts "$recovered") == "$original" ]] || fail "the recovery copy lost what is kept"
chmod u+w "$sheets"
start fourth
grep -qF "Notice: Changes that could not be saved are kept in the recovery copy $recovered." "$scratch/fourth.log" ||
    fail "the next start did not name the recovery copy"
eventually question_up || fail "the next start showed no alert about the recovery copy"
xdotool windowactivate --sync "$dialog" key Return 2>/dev/null || xdotool key Return
eventually no_question || fail "the recovery alert stayed"

# ---- asked to end while the outside-change question is up ----
select_first_row
xdotool key space
python3 - "$kept" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
sheet["theirs"] = True
with open(sys.argv[1] + ".new", "wb") as file:
    plistlib.dump(sheet, file)
PY
mv "$kept.new" "$kept"
eventually question_up || fail "the outside change was not asked about"
kill -TERM "$pid"
wait_for_end "SIGTERM while a question was up" 0 5
python3 -c "import plistlib,sys; sys.exit(not plistlib.load(open(sys.argv[1],'rb')).get('theirs'))" "$kept" ||
    fail "the other program's version is gone"
copy=$(find "$sheets" -name 'Kept (conflict *).brproj' | head -n 1)
[[ -n $copy ]] || fail "the program's version was not kept as a copy"
[[ $(kept_parts "$copy") == "$original" ]] || fail "the copy lost what is kept"

if grep -l "runtime error\|AddressSanitizer\|LeakSanitizer" "$scratch"/*.log >/dev/null 2>&1; then
    fail "a sanitizer reported a fault"
fi
echo "ok"
