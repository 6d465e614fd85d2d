#!/usr/bin/env bash
# Brindlet installed under a prefix and used as a desktop uses it, on a
# private session bus and X server: with the prefix on XDG_DATA_DIRS (its
# file types and desktop entries taken into its databases by the install),
# xdg-mime knows a sheet and a card by their names and, without their
# extensions, by their contents, and names Brindlet's entry as their
# program; the installed program started from the prefix's bin, away from
# the source and build trees, finds its resources and opens the default
# sheet, and its window is the one its entry's StartupWMClass names;
# BrindletHelper's menu entry starts the installed helper, likewise;
# `gio open` on a card hands it to the running Brindlet, and with none
# running starts the installed one, which takes it; scripts/uninstall.sh
# takes it all away again.
# Usage: brindlet-installed.sh <build folder>   (run by scripts/with-x11.sh)
set -euo pipefail
build=$(cd "$1" && pwd)
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
for program in cmake update-mime-database update-desktop-database xdg-mime gio xprop xdotool dbus-send python3; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-installed

prefix=$scratch/prefix
# Installed in place, the prefix's file-type and desktop-entry databases
# are brought up to date by the install itself.
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || fail "cmake --install"
[[ -f $prefix/share/mime/mime.cache && -f $prefix/share/applications/mimeinfo.cache ]] ||
    fail "the install did not update the prefix's file types and desktop entries"
# A desktop of the GNOME family: xdg-mime and xdg-open ask gio.
export XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CURRENT_DESKTOP=GNOME PATH="$prefix/bin:$PATH"
home=$scratch/home
export HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    XDG_STATE_HOME=$home/state
mkdir -p "$HOME" "$scratch/files" "$scratch/elsewhere"
write_preferences "$XDG_CONFIG_HOME"
sheets=$XDG_DATA_HOME/Brindlet

# A sheet as Brindlet saves it (its thumbnail first) and two card files,
# from the default sheet's card; a card's title, of its own in each, is
# what shows it was taken in.
python3 - "$prefix/share/brindlet/Sheets/Demo.brproj" "$scratch/files" "$$" <<'PY'
import plistlib, sys
template, folder, run = sys.argv[1:]
card = plistlib.load(open(template, "rb"))["system.objects"][0]
png = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000100ffff03000006000557bfabd40000000049454e44ae426082")
plistlib.dump({"image": png, "system.objects": [card]}, open(folder + "/Plans.brproj", "wb"))
for name, uuid in (("Errand", "7D1C6A52-3C1B-4A0E-9C53-5B1E2F3A4B6C"), ("Chore", "0E6F3B1A-9D2C-4F5E-8A7B-1C2D3E4F5A6B")):
    plistlib.dump({"system.objects": [dict(card, title=name + " " + run, uuid=uuid)]},
                  open(folder + "/" + name + ".brcard", "wb"))
PY
cp "$scratch/files/Plans.brproj" "$scratch/files/Plans (sheet, renamed)"
cp "$scratch/files/Errand.brcard" "$scratch/files/Errand (card, renamed)"
# Taken cards' files go to the trash; this one stays for the end.
cp "$scratch/files/Errand.brcard" "$scratch/files/Spare.brcard"

# ---- the file types and their program ----
filetype_of() {
    local answer
    answer=$(xdg-mime query filetype "$scratch/files/$1")
    [[ $answer == "$2" ]] || fail "xdg-mime calls $1 $answer, not $2"
}
filetype_of Plans.brproj application/x-brindlet-sheet
filetype_of Errand.brcard application/x-brindlet-card
filetype_of "Plans (sheet, renamed)" application/x-brindlet-sheet
filetype_of "Errand (card, renamed)" application/x-brindlet-card
for type in application/x-brindlet-sheet application/x-brindlet-card; do
    default=$(xdg-mime query default "$type")
    [[ $default == org.brindlet.Brindlet.desktop ]] || fail "the program of $type is '$default'"
done

# ---- the installed program, started from its bin ----
cd "$scratch/elsewhere"
"$prefix/bin/brindlet" >"$scratch/brindlet.log" 2>&1 &
await_desktop "the installed Brindlet" "$scratch/brindlet.log" "$sheets/Demo.brproj"
grep -qxF "Copied default sheets to $sheets" "$scratch/brindlet.log" || fail "the default sheets were not copied"
grep -q "^Warning: " "$scratch/brindlet.log" && fail "the installed Brindlet warned"
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
entry_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/org.brindlet.Brindlet.desktop")
[[ $class == "$entry_class" ]] || fail "the window's class is '$class', the desktop entry names '$entry_class'"

# BrindletHelper as its menu entry starts it: the installed helper, with its
# own resources, its window of the class its entry names.
owner_pid() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:org.brindlet.Instance.com.orvandel.$1" \
        2>/dev/null | awk '{ print $2 }'
}
helper_entry=$prefix/share/applications/org.brindlet.BrindletHelper.desktop
gio launch "$helper_entry" >"$scratch/helper.log" 2>&1 || fail "gio launch of the helper's entry"
helper=""
# shellcheck disable=SC2317  # called through eventually
helper_started() { helper=$(owner_pid BrindletHelper) && [[ -n $helper ]]; }
eventually helper_started || fail "the helper's entry started no helper"
pids+=("$helper")
[[ $(readlink "/proc/$helper/exe") == "$prefix/bin/brindlet-helper" ]] ||
    fail "the helper's entry started $(readlink "/proc/$helper/exe"), not the installed helper"
helper_window=""
# shellcheck disable=SC2317
find_helper_window() { helper_window=$(program_window "$helper" BrindletHelper); }
eventually find_helper_window || fail "the installed helper shows no window"
class=$(xprop -id "$helper_window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
entry_class=$(sed -n 's/^StartupWMClass=//p' "$helper_entry")
[[ $class == "$entry_class" ]] || fail "the helper's class is '$class', its desktop entry names '$entry_class'"
grep -q "^Warning: " "$scratch/helper.log" && fail "the installed helper warned"

# Brindlet asks whether the card file goes to the trash once the sheet holds
# its cards; answered with its default button, "Yes", the sheet is saved at
# once with the card and the file is gone from where it was.
# answer_question <pid>: presses Return in the program's question dialog.
answer_question() {
    local id type
    for id in $(xdotool search --onlyvisible --pid "$1" --name '' 2>/dev/null); do
        type=$(xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null || true)
        [[ $type == *_NET_WM_WINDOW_TYPE_DIALOG* ]] || continue
        xdotool windowactivate --sync "$id" key Return 2>/dev/null
        return 0
    done
    return 1
}
# took_card <card name>: the open sheet's file holds the card and its file went.
took_card() {
    grep -qF "<string>$1 $$</string>" "$sheets/Demo.brproj" && [[ ! -e $scratch/files/$1.brcard ]]
}

# ---- gio open with Brindlet running: the running one takes the card ----
gio open "$scratch/files/Errand.brcard" >"$scratch/gio-running.log" 2>&1 || fail "gio open with Brindlet running"
eventually answer_question "$pid" || fail "the running Brindlet asked nothing of the card file"
eventually took_card Errand || fail "the running Brindlet did not take the card"
kill -0 "$pid" 2>/dev/null || fail "the running Brindlet ended"
kill "$pid"
wait "$pid" 2>/dev/null || true

# ---- gio open with none running: the installed Brindlet starts and takes it ----
gio open "$scratch/files/Chore.brcard" >"$scratch/gio-started.log" 2>&1 || fail "gio open with no Brindlet running"
started=""
# shellcheck disable=SC2317  # called through eventually
brindlet_started() { started=$(owner_pid Brindlet) && [[ -n $started ]]; }
eventually brindlet_started || fail "gio open started no Brindlet"
pids+=("$started")
[[ $(readlink "/proc/$started/exe") == "$prefix/bin/brindlet" ]] ||
    fail "gio open started $(readlink "/proc/$started/exe"), not the installed Brindlet"
eventually answer_question "$started" || fail "the Brindlet gio open started asked nothing of the card file"
eventually took_card Chore || fail "the Brindlet gio open started did not take the card"
# ---- removed again: nothing of it is left, and the desktop forgets it ----
"$(dirname "$0")/../../scripts/uninstall.sh" "$prefix" >"$scratch/uninstall.log" || fail "scripts/uninstall.sh"
left=$(cd "$prefix" && find . -not -type d | grep -v -e '^\./share/mime/' -e '^\./share/applications/mimeinfo.cache$' || true)
[[ -z $left ]] || fail "scripts/uninstall.sh left: $left"
answer=$(xdg-mime query filetype "$scratch/files/Spare.brcard")
[[ $answer != application/x-brindlet-card ]] || fail "the card's file type outlived the uninstall"
echo "the installed Brindlet is known to the desktop and takes the files it is given"
