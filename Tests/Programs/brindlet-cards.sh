#!/usr/bin/env bash
# Cards under a real mouse and keyboard (the X test extension, through
# xdotool), on a real X server with a window manager and no compositing
# manager: Ctrl-N and typing name a new card, a double click on a title
# edits it, a card dragged by its title moves on the grid, the grow box
# resizes, the minimise box minimises and restores, the close box and
# Ctrl-W ask and close; cards pushed over the left, top and right edges dock as tabs, and
# a tab clicked open shows its rows; a card held on its title and dragged
# onto another program's window gives it the card's text and stays; after
# File > New Sheet... the keyboard still reaches the desktop. What
# the sheet file holds is the proof; two screens are compared with goldens
# (the tab preview while a card is pushed over the edge, and tabs at three
# edges with one open).
# Usage: brindlet-cards.sh <brindlet> <drop-target> <screen-grab> <goldens>
#   (run by scripts/with-x11.sh). With BRINDLET_UPDATE_GOLDEN set, the
#   screens are written as the goldens instead.
set -euo pipefail
brindlet=$1 drop_target=$2 screen_grab=$3 goldens=$4
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xwininfo python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-cards

home=$scratch/home
mkdir -p "$home/home" "$home/data"
write_preferences "$home/config" "<key>user.TPreferences.showTransitions</key><true/>
<key>user.TPreferences.shadows</key><true/>
<key>user.TPreferences.showMinimize</key><true/>
<key>user.TPreferences.closeTabsWhenUnfocused</key><true/>
<key>user.TPreferences.snapToGrid</key><true/>
<key>user.TPreferences.randomColor</key><false/>
<key>user.TPreferences.cardOpacity</key><integer>90</integer>
<key>user.TPreferences.gradientOpacity</key><integer>80</integer>"
sheet=$home/data/Brindlet/Demo.brproj
"$(dirname "$screen_grab")/brindlet-root-picture" "$(dirname "$screen_grab")/../share/brindlet/Images/Desktop.png"

HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    "$brindlet" >"$scratch/brindlet.log" 2>&1 &
await_desktop start "$scratch/brindlet.log" "$sheet"
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || true

# card <title>: "x y width height tabEdge tabOpen minimize" of the card as
# the sheet file holds it (canvas coordinates); "none" when it has none.
card() {
    python3 - "$sheet" "$1" <<'PY'
import plistlib, struct, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
def single(card, key):
    return round(struct.unpack(">f", card[key])[0])
for card in sheet.get("system.objects", []):
    if card.get("title") == sys.argv[2]:
        print(single(card, "frame.origin.x"), single(card, "frame.origin.y"), single(card, "frame.size.width"),
              single(card, "frame.size.height"), card.get("tabEdge", 0), int(card.get("tabOpen", False)),
              int(card.get("minimize", False)))
        break
else:
    print("none")
PY
}
# saved <title> <pattern>: the sheet comes to hold the card as the pattern
# (a regular expression over card's line) says, within 10 s.
saved() {
    local title=$1 pattern=$2
    holds() { [[ $(card "$title") =~ $pattern ]]; }
    eventually holds || eventually holds || fail "the sheet does not hold \"$title\" as $pattern: $(card "$title")"
}
# Screen points of canvas points.
sx() { echo $((left + $1)); }
sy() { echo $((top + $1)); }
click_at() { xdotool mousemove "$(sx "$1")" "$(sy "$2")" click 1; }
# drag <from x> <from y> <to x> <to y>: pressed, moved in ten steps, let go.
drag() {
    local x0=$1 y0=$2 x1=$3 y1=$4 step
    xdotool mousemove "$(sx "$x0")" "$(sy "$y0")" mousedown 1
    for ((step = 1; step <= 10; ++step)); do
        xdotool mousemove "$(sx $((x0 + (x1 - x0) * step / 10)))" "$(sy $((y0 + (y1 - y0) * step / 10)))"
        sleep 0.02
    done
    [[ ${HOLD:-} ]] && { sleep 0.5; shot_hook; }
    xdotool mouseup 1
    sleep 0.4
}
shot_hook() { :; }
# screen <name>: the screen compared with its golden (written instead with
# BRINDLET_UPDATE_GOLDEN).
screen() {
    if [[ -n ${BRINDLET_UPDATE_GOLDEN:-} ]]; then
        "$screen_grab" "$goldens/$1.png" || fail "the screen could not be read"
        return
    fi
    "$screen_grab" "$scratch/$1.png" "$goldens/$1.png" >"$scratch/$1.compare" 2>&1 ||
        fail "the screen \"$1\" differs from its golden: $(cat "$scratch/$1.compare")"
    [[ -n ${BRINDLET_CARDS_SHOTS:-} ]] && cp "$scratch/$1.png" "$BRINDLET_CARDS_SHOTS/$1.png"
    true
}
read_card() { read -r x y w h edge open minimized <<<"$(card "$1")"; }
# changed <title> <before>: the sheet comes to hold the card otherwise.
changed() {
    differs() { [[ $(card "$1") != "$2" ]]; }
    eventually differs "$1" "$2" || eventually differs "$1" "$2" || fail "the sheet still holds \"$1\" as $2"
}

# ---- Ctrl-N and typing name the new card; a double click edits a title ----
xdotool key ctrl+n
sleep 0.8
xdotool type --delay 30 "Errands"
xdotool key Return
saved Errands "^[0-9-]+ "
read_card Errands
xdotool mousemove "$(sx $((x + w / 2)))" "$(sy $((y + 16)))" click --repeat 2 --delay 80 1
sleep 0.4
xdotool key ctrl+a
xdotool type --delay 30 "Shopping"
xdotool key Return
saved Shopping "^[0-9-]+ "
[[ $(card Errands) == none ]] || fail "the title was not edited: the sheet still holds \"Errands\""

# ---- dragged by its title on the grid: 47 points are one step of 32 ----
read_card Shopping
press_x=$(((x + w / 2 + 16) / 32 * 32))
press_y=$((y + 16))
expected_x=$(python3 -c "print(round($x / 32) * 32 + 32)")
expected_y=$(python3 -c "print(round($y / 32) * 32)")
drag "$press_x" "$press_y" $((press_x + 47)) "$press_y"
saved Shopping "^$expected_x $expected_y 3[0-9][0-9] "

# ---- the grow box resizes on the grid ----
read_card Shopping
before=$(card Shopping)
drag $((x + w - 10)) $((y + h - 10)) $((x + w + 60)) $((y + h + 40))
changed Shopping "$before"
read_card Shopping
((w % 32 == 0 && h % 32 == 0 && w > 300)) || fail "the grow box did not resize on the grid: $w x $h"

# ---- the minimise box minimises and restores ----
click_at $((x + w - 15)) $((y + 15))
saved Shopping "^$x $y $w 36 0 0 1$"
click_at $((x + w - 15)) $((y + 15))
saved Shopping "^$x $y $w [0-9]+ 0 0 0$"

# ---- the close box asks, and Yes closes ----
xdotool key ctrl+n
sleep 0.8
xdotool type --delay 30 "Temporary"
xdotool key Return
saved Temporary "^[0-9-]+ "
read_card Temporary
click_at $((x + 13)) $((y + 13))
sleep 0.8
xdotool key Return
sleep 0.5
gone() { [[ $(card Temporary) == none ]]; }
eventually gone || eventually gone || fail "the close box did not close the card: $(card Temporary)"
# File > Close (Ctrl-W) asks the same of the focused card.
xdotool key ctrl+n
sleep 0.8
xdotool type --delay 30 "Scrap"
xdotool key Return
saved Scrap "^[0-9-]+ "
xdotool key ctrl+w
sleep 0.8
xdotool key Return
scrapped() { [[ $(card Scrap) == none ]]; }
eventually scrapped || eventually scrapped || fail "Ctrl-W did not close the focused card: $(card Scrap)"

# ---- held on its title, the card goes to another program as text ----
"$drop_target" "$scratch/dropped.txt" 900 500 240 160 >"$scratch/drop-target.log" 2>&1 &
target_pid=$!
pids+=("$target_pid")
find_target() { xdotool search --onlyvisible --name '^drop-target$' >/dev/null 2>&1; }
eventually find_target || fail "the drop target did not appear"
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 0.3
read_card "Getting Started"
before=$(card "Getting Started")
xdotool mousemove "$(sx $((x + w / 2)))" "$(sy $((y + 16)))" mousedown 1
sleep 0.6
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((x + w / 2 + (1000 - x - w / 2) * step / 10)) $((y + 16 + (580 - y - 16) * step / 10))
    sleep 0.05
done
sleep 0.3
xdotool mouseup 1
dropped() { [[ -s $scratch/dropped.txt ]]; }
eventually dropped || fail "the drop target got nothing"
grep -q "Click a row to select it" "$scratch/dropped.txt" || fail "the drop target got no card text: $(cat "$scratch/dropped.txt")"
sleep 2.5
[[ $(card "Getting Started") == "$before" ]] || fail "the card dragged out moved or went: $(card "Getting Started")"
kill "$target_pid"
wait "$target_pid" 2>/dev/null || true
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 0.3

# ---- pushed over the left edge it docks; the preview shows while held ----
read_card "Getting Started"
# Held at its title's right end, so the pointer stays on the screen.
shot_hook() { screen tab-preview; }
HOLD=1 drag $((x + w / 2 + 60)) $((y + 16)) 2 $((y + 16))
shot_hook() { :; }
saved "Getting Started" " 2 0 0$"

# ---- two more cards dock at the top and right edges, one more at the left ----
xdotool key ctrl+n; sleep 0.8; xdotool type --delay 30 "Garden"; xdotool key Return
saved Garden "^[0-9-]+ "
read_card Garden
drag $((x + w / 2)) $((y + 200)) $((x + w / 2 - 200)) 40
saved Garden " 1 0 0$"
xdotool key ctrl+n; sleep 0.8; xdotool type --delay 30 "Books"; xdotool key Return
saved Books "^[0-9-]+ "
read_card Books
drag $((x + 20)) $((y + 100)) 1270 $((y + 100))
saved Books " 3 0 0$"
read_card Shopping
drag $((x + w - 40)) $((y + h / 2)) 2 560
saved Shopping " 2 0 0$"

# ---- a tab clicked open shows its rows; the others stay shut ----
read_card "Getting Started"
click_at 10 $((y + h / 2))
saved "Getting Started" " 2 1 0$"
sleep 0.5
xdotool mousemove 1270 790
sleep 0.5
screen tabs

# ---- after File > New Sheet..., Ctrl-N and typing name a card of the new
# sheet: the desktop window has the keyboard again ----
xdotool mousemove 82 8 click 1
sleep 0.5
xdotool mousemove 134 51 click 1
sleep 1
xdotool type --delay 30 "Week"
xdotool key Return
sheet=$home/data/Brindlet/Week.brproj
week() { [[ -s $sheet ]] && grep -qF "Opened the sheet $sheet." "$scratch/brindlet.log"; }
eventually week || fail "the new sheet was not made and opened"
sleep 0.5
xdotool key ctrl+n
sleep 0.8
xdotool type --delay 30 "Monday"
xdotool key Return
saved Monday "^[0-9-]+ "

# ---- nothing was said that should not have been ----
# The beep of the drag delay is silent on a machine without sound.
if grep -v "^Warning: Sounds are silent" "$scratch/brindlet.log" | grep -q "^Warning: "; then
    fail "the program warned"
fi
if grep -l "runtime error\|AddressSanitizer\|LeakSanitizer" "$scratch"/*.log >/dev/null 2>&1; then
    fail "a sanitizer reported a fault"
fi
echo "ok"
