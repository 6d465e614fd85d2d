#!/usr/bin/env bash
# The screen of the README's first run (./run.sh without a display): a
# private X server with a window manager and no compositing manager, the
# shipped desktop picture, the program started as a new user starts it
# (its offer to join the mailing list over the cards).
# The cards' shadows and translucent bodies are laid over the desktop
# picture, never over black: the screen is compared with its golden.
# Usage: brindlet-run-screen.sh <brindlet> <screen-grab> <goldens>
#   (run by scripts/with-x11.sh); BRINDLET_UPDATE_GOLDEN writes the golden.
set -euo pipefail
brindlet=$1 screen_grab=$2 goldens=$3
if [[ -z ${BRINDLET_OWN_BUS:-} ]]; then
    BRINDLET_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

# shellcheck source=program-test-lib.sh
source "$(dirname "$0")/program-test-lib.sh" brindlet-run-screen

bin=$(dirname "$screen_grab")
"$bin/brindlet-root-picture" "$bin/../share/brindlet/Images/Desktop.png"
home=$scratch/home
mkdir -p "$home/home" "$home/data" "$home/config"
HOME=$home/home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    "$brindlet" >"$scratch/brindlet.log" 2>&1 &
pids+=("$!")
opened() { grep -q "^Opened the sheet " "$scratch/brindlet.log"; }
eventually opened || fail "no sheet was opened"
# The first start's card appears through its curl.
sleep 2
if [[ -n ${BRINDLET_UPDATE_GOLDEN:-} ]]; then
    "$screen_grab" "$goldens/run-screen.png" || fail "the screen could not be read"
else
    "$screen_grab" "$scratch/run-screen.png" "$goldens/run-screen.png" >"$scratch/compare.log" 2>&1 ||
        fail "the screen differs from its golden: $(cat "$scratch/compare.log")"
fi
echo "ok"
