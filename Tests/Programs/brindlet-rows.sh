#!/usr/bin/env bash
# Rows dragged with a real mouse (the X test extension, through xdotool) on
# a real X server with a window manager, and what the sheet file then holds:
# - a row dragged from one task-list card to another shows the drop mark
#   between two rows of the other card while held, and lands there;
# - a row dragged within its card moves, and Ctrl-Z puts it back;
# - a row dropped onto another program's window that takes text (the drop
#   target) gives it the row's text, and the row stays where it was.
# The mark and the rows are found on the screen as the server shows it.
# Usage: brindlet-rows.sh <brindlet> <drop-target> <screen-grab>
#   (run by scripts/with-x11.sh). With BRINDLET_ROWS_SHOTS=<folder>, the
#   screens it looked at are kept there.
set -euo pipefail
brindlet=$1 drop_target=$2 screen_grab=$3
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xwininfo python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=program-test-lib.sh
source "$here/program-test-lib.sh" brindlet-rows

home=$scratch/home
sheets=$home/data/Brindlet
mkdir -p "$home/home" "$sheets"
sheet=$sheets/Rows.brproj
write_preferences "$home/config" "<key>user.project-current</key><string>$sheet</string>
<key>user.project-folder</key><string>$sheets</string>
<key>user.TPreferences.showTransitions</key><false/>
<key>user.TPreferences.randomColor</key><false/>"

# Two cards of three rows side by side, made from the demo sheet's card:
# "From" at 60,80 and "To" at 460,80, both 320 by 300, in a dark purple on
# which the white row buttons and the blue drop mark stand out.
python3 - "$(dirname "$brindlet")/../share/brindlet/Sheets/Demo.brproj" "$sheet" <<'PY'
import copy, plistlib, struct, sys, uuid
with open(sys.argv[1], "rb") as file:
    demo = plistlib.load(file)
template = demo["system.objects"][0]
row_template = template["browser"]["system.objects"][0]
def single(value):
    return struct.pack(">f", value)
cards = []
for title, x, texts in (("From", 60, ["Alpha one", "Alpha two", "Alpha three"]),
                        ("To", 460, ["Beta one", "Beta two", "Beta three"])):
    card = copy.deepcopy(template)
    card.update({"title": title, "uuid": str(uuid.uuid4()).upper(), "frame.origin.x": single(x),
                 "frame.origin.y": single(80), "frame.size.width": single(320), "frame.size.height": single(300),
                 "color.red": single(0.45), "color.green": single(0.2), "color.blue": single(0.5),
                 "color.alpha": single(1.0)})
    rows = []
    for text in texts:
        row = copy.deepcopy(row_template)
        row.pop("system.objects", None)
        row.update({"text": text, "uuid": str(uuid.uuid4()).upper(), "open": False, "completed": False})
        rows.append(row)
    card["browser"]["system.objects"] = rows
    cards.append(card)
with open(sys.argv[2], "wb") as file:
    plistlib.dump({"system.objects": cards}, file)
PY

# rows <title>: the texts of the card's top-level rows in the sheet file,
# one line, joined by " | ".
rows() {
    python3 - "$sheet" "$1" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
for card in sheet["system.objects"]:
    if card.get("title") == sys.argv[2]:
        print(" | ".join(row.get("text", "") for row in card["browser"]["system.objects"]))
PY
}
# saved <title> <rows>: the sheet comes to hold the card's rows so.
saved() {
    holds() { [[ $(rows "$1") == "$2" ]]; }
    eventually holds "$1" "$2" || fail "the sheet holds \"$1\" as \"$(rows "$1")\", not \"$2\""
}

HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    "$brindlet" >"$scratch/brindlet.log" 2>&1 &
await_desktop start "$scratch/brindlet.log" "$sheet"
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || true

# shot <name>: the screen as the server shows it, in $scratch/<name>.png.
shot() {
    "$screen_grab" "$scratch/$1.png" >/dev/null || fail "the screen could not be read"
    [[ -z ${BRINDLET_ROWS_SHOTS:-} ]] || cp "$scratch/$1.png" "$BRINDLET_ROWS_SHOTS/$1.png"
}
# buttons <shot> <card x>: the screen y of each row button of the card whose
# left edge is at that canvas x (the buttons stand 16 to 44 points in).
buttons() {
    python3 "$here/screen-rows.py" "$scratch/$1.png" $((left + $2 + 16)) $((top + 110)) 28 250 buttons
}
# mark <shot> <card x>: the screen y of the drop mark on that card, or none
# (looked for in the card's right part, which the drag image leaves free).
mark() {
    python3 "$here/screen-rows.py" "$scratch/$1.png" $((left + $2 + 180)) $((top + 100)) 110 260 mark
}
# Screen points of canvas points.
sx() { echo $((left + $1)); }
sy() { echo $((top + $1)); }
# centres <shot> <card x>: the row buttons' screen y, whole, into $centres.
centres() {
    local value
    centres=()
    for value in $(buttons "$1" "$2"); do centres+=("${value%.*}"); done
}
# select_row <screen x> <screen y>: a click on the row's text selects it
# (dragging takes a selected row); the wait keeps the next press from
# making a double click.
select_row() {
    xdotool mousemove "$1" "$2" click 1
    sleep 0.8
}
# drag_row <x0> <y0> <x1> <y1> [shot]: pressed on the row, moved a little
# (the row goes with the mouse when the first move still lies on it, as a
# hand starts a drag), then in steps while held; the screen taken as <shot>
# while still held; let go.
drag_row() {
    local x0=$1 y0=$2 x1=$3 y1=$4 step
    xdotool mousemove "$x0" "$y0" mousedown 1
    sleep 0.2
    xdotool mousemove $((x0 + 4)) "$y0"
    sleep 0.1
    for ((step = 1; step <= 12; ++step)); do
        xdotool mousemove $((x0 + (x1 - x0) * step / 12)) $((y0 + (y1 - y0) * step / 12))
        sleep 0.05
    done
    sleep 0.6
    [[ -z ${5:-} ]] || shot "$5"
    xdotool mouseup 1
    sleep 0.5
}

shot start
centres start 60
from_rows=("${centres[@]}")
centres start 460
to_rows=("${centres[@]}")
((${#from_rows[@]} == 3 && ${#to_rows[@]} == 3)) ||
    fail "the screen does not show three rows on each card: ${from_rows[*]} / ${to_rows[*]}"
# Rows are taken at the right part of their text frame and held over the
# left part of the other card, so the drag image (the row's size, hanging
# from where the row was taken) leaves the right part of the mark in sight.
# A row is 18 high, its button's centre 10 below its top.
text_x=$(sx 250)

# ---- from one card to another, where the mark showed ----
select_row "$text_x" "${from_rows[1]}"
# Held over the lower third of the second row of "To": after it.
drag_row "$text_x" "${from_rows[1]}" "$(sx 490)" $((to_rows[1] + 5)) held
marked=$(mark held 460)
[[ $marked != none ]] || fail "no drop mark showed on the other card while the row was held over it"
marked=${marked%.*}
# The place the mark stood for: after every row whose centre lies above it.
place=0
for centre in "${to_rows[@]}"; do ((centre < marked)) && place=$((place + 1)); done
((place == 2)) || fail "the mark showed at $marked, after row $place, not between the second and third rows"
expected=$(python3 -c "
import sys
rows = ['Beta one', 'Beta two', 'Beta three']
rows.insert($place, 'Alpha two')
print(' | '.join(rows))")
saved To "$expected"
saved From "Alpha one | Alpha three"
# On the screen too: the row's button stands right under where the mark was.
shot dropped
centres dropped 460
((${#centres[@]} == 4)) || fail "the other card does not show four rows: ${centres[*]}"
((centres[place] - marked >= 6 && centres[place] - marked <= 14)) ||
    fail "the dropped row shows at ${centres[place]}, not under the mark at $marked"

# ---- within one card, and back with Ctrl-Z ----
select_row "$text_x" "${from_rows[0]}"
drag_row "$text_x" "${from_rows[0]}" "$text_x" $((from_rows[1] + 5))
saved From "Alpha three | Alpha one"
xdotool key ctrl+z
saved From "Alpha one | Alpha three"
saved To "$expected"

# ---- onto another program, which takes the row's text ----
"$drop_target" "$scratch/dropped.txt" 860 420 300 200 >"$scratch/drop-target.log" 2>&1 &
target_pid=$!
pids+=("$target_pid")
target=""
find_target() { target=$(xdotool search --onlyvisible --name '^drop-target$' 2>/dev/null | head -1); [[ -n $target ]]; }
eventually find_target || fail "the drop target did not appear"
eval "$(xdotool getwindowgeometry --shell "$target")"
target_x=$((X + WIDTH / 2)) target_y=$((Y + HEIGHT / 2))
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 0.5
select_row "$text_x" "${from_rows[1]}"
drag_row "$text_x" "${from_rows[1]}" "$target_x" "$target_y"
taken() { [[ -s $scratch/dropped.txt ]]; }
eventually taken || fail "the other program got nothing: $(cat "$scratch/drop-target.log")"
[[ $(cat "$scratch/dropped.txt") == "Alpha three" ]] ||
    fail "the other program got \"$(cat "$scratch/dropped.txt")\", not the row's text"
# Longer than the save's delay: the row stays.
sleep 2.5
[[ $(rows From) == "Alpha one | Alpha three" ]] || fail "the row dropped onto another program left: $(rows From)"
[[ $(rows To) == "$expected" ]] || fail "the other card changed: $(rows To)"

if grep -q "^Warning: " "$scratch/brindlet.log"; then
    fail "the program warned"
fi
if grep -l "runtime error\|AddressSanitizer\|LeakSanitizer" "$scratch"/*.log >/dev/null 2>&1; then
    fail "a sanitizer reported a fault"
fi
echo "ok"
