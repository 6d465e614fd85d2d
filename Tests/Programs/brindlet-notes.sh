#!/usr/bin/env bash
# Note cards on a real X server, as a user meets them, read back by
# Python's own property-list reader:
# - text typed into a plain note is in the sheet file two seconds after the
#   typing pauses, with the card still editing (more typing goes on into
#   the same text), and a kill -9 then leaves it there;
# - bold and italic text copied in another program (offering HTML and RTF)
#   keeps its formats when pasted into a rich note, and arrives plain in a
#   plain note.
# Usage: brindlet-notes.sh <brindlet> <brindlet-clipboard-source>
#        (run by scripts/with-x11.sh)
set -euo pipefail
brindlet=$1
source_program=$2
# A session bus of its own: brindlet keeps one instance per bus.
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in xdotool xwininfo python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-notes

home=$scratch/home
sheets=$home/data/Brindlet
mkdir -p "$home/home" "$sheets"
sheet=$sheets/Notes.brproj
write_preferences "$home/config" "<key>user.project-current</key><string>$sheet</string>
<key>user.project-folder</key><string>$sheets</string>"

# Two note cards side by side, 320 by 260 points: a plain one at 80,90 and
# a rich one at 480,90, each with one empty page.
python3 - "$sheet" <<'PY'
import plistlib, struct, sys

def single(value):
    return struct.pack(">f", value)

def note(title, fmt, x):
    return {"system.class": "TQuillet", "title": title, "format": fmt, "preventEditing": False,
            "frame.origin.x": single(x), "frame.origin.y": single(90),
            "frame.size.width": single(320), "frame.size.height": single(260),
            "activePage": 0,
            "pages": {"system.class": "TObjectArray",
                      "system.objects": [{"system.class": "TNotePage",
                                          "selection.location": 0, "selection.length": 0}]}}

with open(sys.argv[1], "wb") as file:
    plistlib.dump({"system.objects": [note("Plain", 1, 80), note("Rich", 2, 480)]}, file)
PY

start() {
    local name=$1
    env HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
        "$brindlet" >"$scratch/$name.log" 2>&1 &
    await_desktop "$name" "$scratch/$name.log" "$sheet"
    sleep 0.5
    xdotool windowactivate --sync "$window" 2>/dev/null || true
}

# page <card index>: what the card's first page holds, as "plain: <text>",
# "rich: <the RTF of its text>" or "none".
page() {
    python3 - "$sheet" "$1" <<'PY'
import plistlib, struct, sys

with open(sys.argv[1], "rb") as file:
    card = plistlib.load(file)["system.objects"][int(sys.argv[2])]
page = card["pages"]["system.objects"][0]
if "plainText" in page:
    print("plain: " + page["plainText"])
elif "rtfd" in page:
    # The flat RTFD: "rtfd", 0, a folder (3), its entries' names, lengths
    # and contents, each a file (1) of a length; the text is TXT.rtf.
    data = page["rtfd"]
    count = struct.unpack_from("<I", data, 12)[0]
    at, names = 16, []
    for _ in range(count):
        length = struct.unpack_from("<I", data, at)[0]
        names.append(data[at + 4:at + 4 + length].decode())
        at += 4 + length
    lengths = struct.unpack_from("<%dI" % count, data, at)
    at += 4 * count
    for name, length in zip(names, lengths):
        if name == "TXT.rtf":
            print("rich: " + data[at + 8:at + length].decode("ascii"))
        at += length
else:
    print("none")
PY
}

stamp() { stat -c %y "$sheet"; }

# ---- typed into the plain note: written two seconds after the pause ----
start first
xdotool mousemove 240 $((top + 240)) click 1
sleep 0.5
before=$(stamp)
xdotool type --delay 40 "Buy milk"
sleep 2.6
[[ $(stamp) != "$before" ]] || fail "the sheet was not written two seconds after the typing paused"
[[ $(page 0) == "plain: Buy milk" ]] || fail "the sheet does not hold the typed text: $(page 0)"
# Still editing: more keys go on into the same text.
xdotool type --delay 40 " and bread"
sleep 2.6
[[ $(page 0) == "plain: Buy milk and bread" ]] || fail "the card did not go on editing: $(page 0)"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
[[ $(page 0) == "plain: Buy milk and bread" ]] || fail "the text did not survive kill -9: $(page 0)"

# ---- formatted text from another program, pasted into both notes ----
"$source_program" >"$scratch/source.log" 2>&1 &
pids+=("$!")
copied() { grep -q "^copied" "$scratch/source.log"; }
eventually copied || fail "the clipboard source did not copy"
start second
xdotool mousemove 640 $((top + 240)) click 1
sleep 0.5
xdotool key ctrl+v
sleep 0.3
xdotool mousemove 240 $((top + 240)) click 1
sleep 0.5
xdotool key ctrl+End ctrl+v
sleep 2.6
rich=$(page 1)
[[ $rich == rich:* ]] || fail "the rich note holds no rich text: $rich"
python3 - "$rich" <<'PY' || fail "the pasted text lost its formats: $rich"
import re, sys
rtf = sys.argv[1]
# "bold" after a \b, "italic" after an \i, " and " between them in neither.
sys.exit(not (re.search(r"\\b[ \\][^}]*?bold", rtf) and re.search(r"\\i[ \\][^}]*?italic", rtf)
              and re.search(r"\\b0[ \\].*and", rtf)))
PY
[[ $(page 0) == "plain: Buy milk and breadbold and italic" ]] ||
    fail "the plain note did not take the text plain: $(page 0)"
if grep -q "^Warning: " "$scratch"/first.log "$scratch"/second.log; then
    fail "the program warned"
fi
if grep -l "runtime error\|AddressSanitizer\|LeakSanitizer" "$scratch"/*.log >/dev/null 2>&1; then
    fail "a sanitizer reported a fault"
fi
echo "ok"
