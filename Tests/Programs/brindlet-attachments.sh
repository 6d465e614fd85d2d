#!/usr/bin/env bash
# A file dragged from another program (a text/uri-list drag of another X
# client, as a file manager makes) onto a task-list card becomes a file row
# of the sheet, its path written with "~" for the home folder.
# Space on the selected file row then shows the preview window, stacked above
# the desktop window.
# Usage: brindlet-attachments.sh <brindlet> <drag-source> <screen-grab>
#   (run by scripts/with-x11.sh). With BRINDLET_ATTACHMENT_SHOTS=<folder>,
#   the screens it looked at are kept there.
set -euo pipefail
brindlet=$1 drag_source=$2 screen_grab=$3
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xwininfo python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=program-test-lib.sh
source "$here/program-test-lib.sh" brindlet-attachments

home=$scratch/home
sheets=$home/data/Brindlet
mkdir -p "$home/home/Documents" "$sheets"
echo "Agenda" >"$home/home/Documents/Agenda 2027.txt"
sheet=$sheets/Files.brproj
write_preferences "$home/config" "<key>user.project-current</key><string>$sheet</string>
<key>user.project-folder</key><string>$sheets</string>
<key>user.TPreferences.showTransitions</key><false/>
<key>user.TPreferences.randomColor</key><false/>"

# One card "Files" at 60,80, 320 by 300, with one row.
python3 - "$(dirname "$brindlet")/../share/brindlet/Sheets/Demo.brproj" "$sheet" <<'PY'
import copy, plistlib, struct, sys, uuid
with open(sys.argv[1], "rb") as file:
    demo = plistlib.load(file)
card = copy.deepcopy(demo["system.objects"][0])
row = copy.deepcopy(card["browser"]["system.objects"][0])
row.pop("system.objects", None)
row.update({"text": "Read this", "uuid": str(uuid.uuid4()).upper(), "open": False, "completed": False})
single = lambda value: struct.pack(">f", value)
card.update({"title": "Files", "uuid": str(uuid.uuid4()).upper(), "frame.origin.x": single(60),
             "frame.origin.y": single(80), "frame.size.width": single(320), "frame.size.height": single(300)})
card["browser"]["system.objects"] = [row]
with open(sys.argv[2], "wb") as file:
    plistlib.dump({"system.objects": [card]}, file)
PY

# rows: the class and the text or path of each top-level row of the card.
rows() {
    python3 - "$sheet" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
for card in sheet["system.objects"]:
    if card.get("title") == "Files":
        print(" | ".join(row.get("system.class", "") + " " + row.get("url", row.get("text", ""))
                         for row in card["browser"]["system.objects"]))
PY
}

HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    "$brindlet" >"$scratch/brindlet.log" 2>&1 &
await_desktop start "$scratch/brindlet.log" "$sheet"
sleep 1

"$drag_source" "$home/home/Documents/Agenda 2027.txt" 700 420 200 120 >"$scratch/drag-source.log" 2>&1 &
source_pid=$!
pids+=("$source_pid")
source_window=""
find_source() { source_window=$(program_window "$source_pid" drag-source); }
eventually find_source || fail "the drag source's window did not appear"
sx=$(xwininfo -id "$source_window" | sed -n 's/^ *Absolute upper-left X: *//p')
sy=$(xwininfo -id "$source_window" | sed -n 's/^ *Absolute upper-left Y: *//p')
sleep 0.5

# Pressed in the source, moved in steps onto the card's rows below its one
# row, let go.
x0=$((sx + 100)) y0=$((sy + 60)) x1=$((left + 200)) y1=$((top + 200))
xdotool mousemove "$x0" "$y0" mousedown 1
sleep 0.3
for ((step = 1; step <= 16; ++step)); do
    xdotool mousemove $((x0 + (x1 - x0) * step / 16)) $((y0 + (y1 - y0) * step / 16))
    sleep 0.08
done
sleep 0.6
xdotool mouseup 1

holds() { [[ $(rows) == "TTask Read this | TFileAttachment ~/Documents/Agenda 2027.txt" ]]; }
eventually holds || fail "the sheet holds \"$(rows)\", not the dropped file as a row"
grep -q "^dragged: 1" "$scratch/drag-source.log" || fail "the source was not told its file was copied: $(cat "$scratch/drag-source.log")"
# shot <name>: the screen as the server shows it, in $scratch/<name>.png.
shot() {
    "$screen_grab" "$scratch/$1.png" >/dev/null || fail "the screen could not be read"
    [[ -z ${BRINDLET_ATTACHMENT_SHOTS:-} ]] || cp "$scratch/$1.png" "$BRINDLET_ATTACHMENT_SHOTS/$1.png"
}
shot dropped
echo "ok: the dropped file is a file row"

# ---- Space on the file row: the preview, above the desktop window ----
# The rows' centres: the task's button and the file's icon.
centres=()
for value in $(python3 "$here/screen-rows.py" "$scratch/dropped.png" $((left + 76)) $((top + 110)) 28 250 buttons); do
    centres+=("${value%.*}")
done
((${#centres[@]} == 2)) || fail "the card does not show two rows: ${centres[*]}"
xdotool mousemove $((left + 150)) "${centres[1]}" click 1
sleep 0.8
xdotool key space
# The window manager's stacking, bottom to top, and the place in it of the
# window of a title (-1 for none).
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'; }
place_of() {
    local index=0 id
    for id in $(stacking); do
        [[ $(xprop -id "$id" _NET_WM_NAME 2>/dev/null) == *"= \"$1\"" ]] && { echo "$index"; return; }
        index=$((index + 1))
    done
    echo -1
}
previewed() { (($(place_of "Agenda 2027.txt") >= 0)); }
eventually previewed || fail "Space showed no preview of the file: $(stacking)"
desk=$(place_of Brindlet) above=$(place_of "Agenda 2027.txt")
((desk >= 0 && desk < above)) || fail "the preview ($above) is not above the desktop window ($desk): $(stacking)"
shot preview
xdotool key Escape
closed() { (($(place_of "Agenda 2027.txt") < 0)); }
eventually closed || fail "Escape did not close the preview"
echo "ok: Space previews the file above the desktop window, Escape closes it"
