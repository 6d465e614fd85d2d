#!/usr/bin/env bash
# The one list of Debian packages Brindlet needs to build, test and run.
# Installs only what is missing; runs apt-get update first when it must install.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format python3
    # the linker (three times as fast as GNU ld on the test programs)
    lld
    # a compiler cache: a clone builds from what an earlier build of the same
    # sources left (CMake uses it when it is there)
    ccache
    # tests and benchmarks (libplist is the benchmarks' point of comparison;
    # poppler-utils reads back the PDF files the printing tests print;
    # Python's icalendar is the independent reader of our calendar files,
    # unrtf of our RTF)
    libgtest-dev libgmock-dev libbenchmark-dev libplist-dev poppler-utils python3-icalendar unrtf
    # libraries
    qt6-base-dev qt6-image-formats-plugins libpcre3-dev libcanberra-dev
    # the calendar store's items (iCalendar)
    libical-dev
    # a private session bus for tests (and dbus-send to ask it), time zones
    # and locales
    dbus-daemon dbus-bin tzdata locales fonts-dejavu-core
    # the icon theme the system's icons come from (a locked note's "no write"),
    # and the sound theme the reminder sounds are chosen from
    adwaita-icon-theme sound-theme-freedesktop
    # global hot keys (key grabs), and the tests only an X server answers:
    # a private X server, a small EWMH window manager, xprop to see it is
    # up, typing through the X test extension, reading a window's shape
    libxcb1-dev libxcb-xtest0-dev libxcb-shape0-dev xvfb openbox x11-utils xdotool
    # keyboard layouts: what a key types on the X server's keyboard
    libxkbcommon-dev libxkbcommon-x11-dev
    # the installed tree checked as a desktop sees it: the freedesktop
    # validators, the file-type and desktop-entry databases, xdg-mime and
    # gio, man's warnings, and dpkg-shlibdeps for the Debian package
    desktop-file-utils appstream libxml2-utils shared-mime-info xdg-utils libglib2.0-bin man-db dpkg-dev
    # spelling: the checker library and the US English dictionary the tests
    # check against (users add the dictionaries of their languages)
    libenchant-2-dev hunspell-en-us
    # the whole-system mouse: XInput 2 raw events on the root window
    libxcb-xinput-dev
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    as_root=(sudo)
fi

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locales the tests pin (en_US) and use to check locale independence (de_DE).
for locale in en_US de_DE; do
    if ! locale -a 2>/dev/null | grep -qi "^${locale}\.utf-\?8$"; then
        "${as_root[@]}" localedef -i "$locale" -c -f UTF-8 "${locale}.UTF-8"
    fi
done
