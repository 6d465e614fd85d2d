#!/usr/bin/env bash
# Both programs answer their command line without a display: the usage and
# the version on standard output with status 0, an unknown option with 2,
# no X display with one line and 1, never an abort (nor its core file).
# Usage: command-line.sh <brindlet> <brindlet-helper>
set -uo pipefail
brindlet=$1
helper=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindlet-command-line.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/notes.txt"
# The programs run here, where a core file would be left.
mkdir "$scratch/cwd"
cd "$scratch/cwd"
ulimit -c unlimited 2>/dev/null || true
failures=0

# check <status> <stream> <pattern> <program> <arguments...>: run without a
# display (or with the one in $display_env), expect the status and a line of
# the stream (out or err) matching the pattern.
check() {
    local want=$1 stream=$2 pattern=$3
    shift 3
    local status=0 extra=()
    [[ -n ${display_env:-} ]] && extra=("$display_env")
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${extra[@]}" "$@" \
        >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    if ((status != want)) || ! grep -qE -- "$pattern" "$scratch/$stream"; then
        echo "FAIL: $* (${display_env:-no display}): status $status (want $want), $stream should match: $pattern" >&2
        sed 's/^/  out: /' "$scratch/out" >&2
        sed 's/^/  err: /' "$scratch/err" >&2
        failures=$((failures + 1))
    fi
    if compgen -G "$scratch/cwd/core*" >/dev/null; then
        echo "FAIL: $* left a core file" >&2
        rm -f "$scratch"/cwd/core*
        failures=$((failures + 1))
    fi
}

check 0 out '^Brindlet [0-9]+\.[0-9]+' "$brindlet" --version
check 0 out '^BrindletHelper [0-9]+\.[0-9]+' "$helper" --version
check 0 out '^Usage: brindlet \[--selected-task SHEET TASK\] \[FILE\.\.\.\]$' "$brindlet" --help
check 0 out 'com\.orvandel\.Brindlet\.plist' "$brindlet" -h
check 0 out '^Usage: brindlet-helper$' "$helper" --help
check 2 err "^brindlet: unknown option '--frobnicate'$" "$brindlet" --frobnicate
check 2 err "^brindlet-helper: unknown option '-x'$" "$helper" -x
check 2 err '^brindlet: --selected-task needs a sheet file and a task identifier$' "$brindlet" --selected-task a.brproj
check 2 err "^brindlet-helper: takes no files" "$helper" some.brproj
# Qt's own options pass on to Qt; the display is what stops them here.
no_display='cannot open the X display \(DISPLAY is not set\); Brindlet needs an X11 session or XWayland$'
check 1 err "^brindlet: $no_display" "$brindlet"
check 1 err "^brindlet: $no_display" "$brindlet" -session 1234abcd
check 1 err "^brindlet-helper: cannot open the X display \(DISPLAY is not set\); BrindletHelper needs" "$helper"
# Files that cannot be opened are named, one line each, and stop nothing.
check 1 err "^brindlet: $scratch/missing.brproj: no such file$" "$brindlet" "$scratch/missing.brproj" "$scratch/notes.txt"
check 1 err "^brindlet: $scratch/notes.txt: not a sheet \(\.brproj\) or card \(\.brcard\)$" "$brindlet" "$scratch/missing.brproj" "$scratch/notes.txt"
display_env="DISPLAY=:97" check 1 err '^brindlet: cannot open the X display :97; Brindlet needs' "$brindlet"

if ((failures > 0)); then
    echo "$failures command lines answered wrongly" >&2
    exit 1
fi
echo "every command line answered as it should"
