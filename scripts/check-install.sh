#!/usr/bin/env bash
# Installs a build the way a packager does and checks what a desktop gets:
#   - `cmake --install` into a DESTDIR lays out the programs, their
#     resources, the desktop entries, the file types, the icons, the
#     software centres' description and the manual pages;
#   - the freedesktop validators accept them (desktop-file-validate,
#     appstreamcli, xmllint and update-mime-database on the file types,
#     man's own warnings on the manual pages);
#   - no installed file names the build or source folder;
#   - `cpack -G DEB` makes a package that holds the same files (by its
#     listing and by what it unpacks), depends on what the programs are
#     linked against, and installs into a fresh root and is removed from it
#     again without a trace;
#   - scripts/uninstall.sh removes every file of the tree.
# Usage: scripts/check-install.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(cd "${1:-build}" && pwd)
for program in desktop-file-validate appstreamcli xmllint update-mime-database man readelf cpack dpkg-deb dpkg tar; do
    command -v "$program" >/dev/null || { echo "$program is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindlet-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# quiet <what> <command...>: the command must succeed and say nothing.
quiet() {
    local what=$1
    shift
    if ! "$@" >"$scratch/said" 2>&1 || [[ -s $scratch/said ]]; then
        fail "$what"
        sed 's/^/  /' "$scratch/said" >&2
    fi
}
# Every file under a folder, relative to it, sorted.
files_under() { (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort); }

# ---- the tree ----
root=$scratch/destdir
DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log"
usr=$root/usr
expected=(
    bin/brindlet bin/brindlet-helper
    share/brindlet/main.nib share/brindlet/app.png share/brindlet/Sheets/Demo.brproj
    share/brindlet/en.lproj/Localizable.strings
    share/brindlet-helper/main.nib share/brindlet-helper/Reminder.nib
    share/applications/org.brindlet.Brindlet.desktop share/applications/org.brindlet.BrindletHelper.desktop
    share/mime/packages/org.brindlet.Brindlet.xml
    share/metainfo/org.brindlet.Brindlet.metainfo.xml
    share/man/man1/brindlet.1 share/man/man1/brindlet-helper.1
)
for size in 16 32 48 64 128 256 512; do
    for icon in apps/org.brindlet.Brindlet apps/org.brindlet.BrindletHelper \
        mimetypes/application-x-brindlet-sheet mimetypes/application-x-brindlet-card; do
        expected+=("share/icons/hicolor/${size}x${size}/$icon.png")
        ((size <= 256)) && expected+=("share/icons/hicolor/${size}x${size}@2/$icon.png")
    done
done
for file in "${expected[@]}"; do
    [[ -f $usr/$file ]] || fail "the installed tree lacks $file"
done
[[ -e $usr/share/brindlet/Desktop ]] && fail "the desktop's files were installed among the program's resources"
for program in brindlet brindlet-helper; do
    [[ -x $usr/bin/$program ]] || fail "$program is not installed as a program"
    readelf --sections "$usr/bin/$program" | grep -q "\.debug_info" && fail "$program was installed with its debugging information"
done

# ---- the validators ----
for entry in "$usr"/share/applications/*.desktop; do
    quiet "desktop-file-validate $(basename "$entry")" desktop-file-validate "$entry"
done
appstreamcli validate --no-net --no-color "$usr/share/metainfo/org.brindlet.Brindlet.metainfo.xml" \
    >"$scratch/appstream" 2>&1 || { fail "appstreamcli validate"; sed 's/^/  /' "$scratch/appstream" >&2; }
quiet "xmllint on the file types" xmllint --noout "$usr/share/mime/packages/org.brindlet.Brindlet.xml"
# The database is built from a copy (it is the desktop's, not part of the
# tree), in a folder of XDG_DATA_DIRS as update-mime-database expects.
mkdir -p "$scratch/data/mime/packages"
cp "$usr/share/mime/packages/org.brindlet.Brindlet.xml" "$scratch/data/mime/packages/"
quiet "update-mime-database on the file types" env XDG_DATA_DIRS="$scratch/data" update-mime-database "$scratch/data/mime"
grep -qx "application/x-brindlet-sheet" "$scratch/data/mime/types" &&
    grep -qx "application/x-brindlet-card" "$scratch/data/mime/types" ||
    fail "the file types are not in the database built from them"
for page in brindlet brindlet-helper; do
    # What man warns of goes to standard error; the page itself is dropped.
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$usr/share/man/man1/$page.1" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man warns of $page.1: $warnings"
    grep -q "@[A-Z_]*@" "$usr/share/man/man1/$page.1" && fail "$page.1 holds a placeholder"
done
grep -q "@[A-Z_]*@" "$usr/share/metainfo/org.brindlet.Brindlet.metainfo.xml" && fail "the metainfo holds a placeholder"

# One version everywhere: what the programs answer, the releases of the
# metainfo and the manual pages.
version=$("$usr/bin/brindlet" --version | sed -n 's/^Brindlet //p')
[[ -n $version ]] || fail "the installed brindlet names no version"
[[ $("$usr/bin/brindlet-helper" --version) == "BrindletHelper $version" ]] || fail "the helper's version is not $version"
grep -q "<release version=\"$version\"" "$usr/share/metainfo/org.brindlet.Brindlet.metainfo.xml" ||
    fail "the metainfo's release is not $version"
for page in brindlet brindlet-helper; do
    grep -q "^\.TH .*\"Brindlet $version\"" "$usr/share/man/man1/$page.1" || fail "$page.1 is not of version $version"
done

# ---- nothing names the folders it was built from ----
for folder in "$build" "$source_dir"; do
    if grep -rlF "$folder" "$root" >"$scratch/named"; then
        fail "installed files name $folder:"
        sed 's/^/  /' "$scratch/named" >&2
    fi
done

# ---- the Debian package ----
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; exit 1; }
deb=$(find "$scratch/package" -maxdepth 1 -name '*.deb' | head -1)
[[ -n $deb ]] || { fail "cpack made no .deb"; exit 1; }
mkdir -p "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
# Every file of the package, and the package holds the tree's files.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||; /\/$/!p' | LC_ALL=C sort >"$scratch/listed"
files_under "$root" >"$scratch/installed"
files_under "$scratch/unpacked" >"$scratch/unpacked.list"
cmp -s "$scratch/listed" "$scratch/installed" ||
    { fail "the package holds other files than the install:"; diff "$scratch/installed" "$scratch/listed" >&2 || true; }
cmp -s "$scratch/listed" "$scratch/unpacked.list" || fail "the package's listing and its contents disagree"
for folder in "$build" "$source_dir"; do
    grep -rlF "$folder" "$scratch/unpacked" >/dev/null && fail "the package names $folder"
done
for program in brindlet brindlet-helper; do
    readelf --sections "$scratch/unpacked/usr/bin/$program" | grep -q "\.debug_info" &&
        fail "the package holds $program with its debugging information"
done
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6dbus6 libpcre3 libical3 libxcb1; do
    [[ $depends == *"$library"* ]] || fail "the package does not depend on $library: $depends"
done

# Into a fresh root and out again: dpkg's own database, nothing else
# (the libraries it depends on are not there, so dependencies are not
# asked for; Debian's triggers are not either).
fresh=$scratch/fresh
mkdir -p "$fresh/var/lib/dpkg/info" "$fresh/var/lib/dpkg/updates" "$fresh/var/lib/dpkg/triggers"
touch "$fresh/var/lib/dpkg/status"
dpkg_fresh() { dpkg --root="$fresh" --force-depends --force-not-root --force-script-chrootless "$@"; }
dpkg_fresh -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -i into a fresh root"; }
for file in "${expected[@]}"; do
    [[ -f $fresh/usr/$file ]] || fail "the package did not install $file"
done
dpkg_fresh -P brindlet >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg -P"; }
left=$(cd "$fresh" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg*')
[[ -z $left ]] || fail "removing the package left: $left"

# What scripts/uninstall.sh leaves of the tree: its folders only.
scripts/uninstall.sh "$usr" >/dev/null
left=$(find "$root" -not -type d)
[[ -z $left ]] || fail "scripts/uninstall.sh left: $left"

if ((failures > 0)); then
    echo "$failures checks of the installed tree failed" >&2
    exit 1
fi
echo "the installed tree, its validators and the Debian package are as they should be"
