#!/usr/bin/env bash
# Note cards taken into note cards under a real mouse (XTest), read back by
# Python's own property-list reader:
# - a note card dragged by its title onto another is taken in: the sheet
#   holds the host alone, with the guest's whole archive under
#   "embeddedCards";
# - a double click on the guest's tab gives it back: the sheet holds both
#   cards again, the guest with its text, and once its animation has ended
#   the guest stands on the screen at its own size (screenshot).
# Usage: brindlet-embedded.sh <brindlet> <screen-grab> <goldens>
#        (run by scripts/with-x11.sh; BRINDLET_UPDATE_GOLDEN writes the golden)
set -euo pipefail
brindlet=$1
screen_grab=$2
goldens=$3
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xwininfo python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-embedded

home=$scratch/home
sheets=$home/data/Brindlet
mkdir -p "$home/home" "$sheets"
sheet=$sheets/Tabs.brproj
write_preferences "$home/config" "<key>user.project-current</key><string>$sheet</string>
<key>user.project-folder</key><string>$sheets</string>
<key>user.TPreferences.showTransitions</key><false/>
<key>user.TPreferences.shadows</key><true/>
<key>user.TPreferences.snapToGrid</key><false/>"

# Two plain note cards: the host at 520,120 (380 by 300), the guest at
# 80,120 (300 by 240), each with one page of text.
python3 - "$sheet" <<'PY'
import plistlib, struct, sys

def single(value):
    return struct.pack(">f", value)

def note(title, text, x, width, height, blue):
    return {"system.class": "TQuillet", "title": title, "format": 1, "preventEditing": False,
            "frame.origin.x": single(x), "frame.origin.y": single(120),
            "frame.size.width": single(width), "frame.size.height": single(height),
            "color.red": single(0.2), "color.green": single(0.5), "color.blue": single(blue),
            "color.alpha": single(1.0), "activePage": 0,
            "pages": {"system.class": "TObjectArray",
                      "system.objects": [{"system.class": "TNotePage", "plainText": text,
                                          "selection.location": 0, "selection.length": 0}]}}

with open(sys.argv[1], "wb") as file:
    plistlib.dump({"system.objects": [note("Host", "host text", 520, 380, 300, 0.9),
                                      note("Guest", "guest text", 80, 300, 240, 0.3)]}, file)
PY

# The bundle's desktop picture on the root window, so the screen is the same
# on every machine.
"$(dirname "$screen_grab")/brindlet-root-picture" "$(dirname "$screen_grab")/../share/brindlet/Images/Desktop.png"

env HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$brindlet" >"$scratch/brindlet.log" 2>&1 &
await_desktop start "$scratch/brindlet.log" "$sheet"
sleep 1
xdotool windowactivate --sync "$window" 2>/dev/null || true
sx() { echo $((left + $1)); }
sy() { echo $((top + $1)); }

# cards: one line per card of the sheet, "title: tab titles | text of the
# first page", the tabs' titles from "embeddedCards".
cards() {
    python3 - "$sheet" <<'PY'
import plistlib, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
for card in sheet.get("system.objects", []):
    tabs = [tab["card"]["title"] + "=" + tab["card"]["pages"]["system.objects"][0].get("plainText", "")
            for tab in card.get("embeddedCards", {}).get("system.objects", [])]
    print(card.get("title") + ": " + ",".join(tabs) + " | " +
          card["pages"]["system.objects"][0].get("plainText", ""))
PY
}
holds() { [[ $(cards | tr '\n' ';') == "$1" ]]; }
saved() { eventually holds "$1" || fail "the sheet does not hold $1: $(cards | tr '\n' ';')"; }

# ---- the guest dragged by its title onto the host ----
xdotool mousemove "$(sx 230)" "$(sy 136)" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$(sx $((230 + 470 * step / 10)))" "$(sy $((136 + 100 * step / 10)))"
    sleep 0.05
done
sleep 0.3
xdotool mouseup 1
saved "Host: Host=host text,Guest=guest text | host text;"

# ---- a double click on the guest's tab gives it back ----
# The tabs hang along the host's foot, centred: the host's own first, the
# guest's to its right. The host's foot is at 420; a tab is 32 high and
# hangs 6 below it.
tab_y=$((420 + 6 - 16))
# The two tabs' row is centred on the host (520 + 380 / 2 = 710); the
# guest's tab is the right one, its middle some 40 points right of that.
guest_x=$((710 + 40))
xdotool mousemove "$(sx "$guest_x")" "$(sy "$tab_y")" click --repeat 2 --delay 80 1
saved "Host:  | host text;Guest:  | guest text;"
sleep 1.5
# The guest stands on the canvas at its own size, in the middle of it.
if [[ -n ${BRINDLET_UPDATE_GOLDEN:-} ]]; then
    "$screen_grab" "$goldens/tab-given-back.png" || fail "the screen could not be read"
else
    "$screen_grab" "$scratch/given-back.png" "$goldens/tab-given-back.png" >"$scratch/compare" 2>&1 ||
        fail "the screen differs from its golden: $(cat "$scratch/compare")"
fi
python3 - "$sheet" <<'PY' || fail "the guest does not stand at its own size: $(cards)"
import plistlib, struct, sys
with open(sys.argv[1], "rb") as file:
    sheet = plistlib.load(file)
guest = [card for card in sheet["system.objects"] if card["title"] == "Guest"][0]
size = [round(struct.unpack(">f", guest[key])[0]) for key in ("frame.size.width", "frame.size.height")]
sys.exit(size != [300, 240])
PY
# The drop beeps; a machine without sound says so once, and that is all.
warnings=$(grep "^Warning: " "$scratch/brindlet.log" | grep -v "^Warning: Sounds are silent" || true)
[[ -z $warnings ]] || fail "the program warned: $warnings"
if grep -l "runtime error\|AddressSanitizer\|LeakSanitizer" "$scratch"/*.log >/dev/null 2>&1; then
    fail "a sanitizer reported a fault"
fi
echo "ok"
