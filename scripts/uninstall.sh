#!/usr/bin/env bash
# Removes what `cmake --install` put under a prefix, and brings the
# prefix's file-type and desktop-entry databases up to date again when the
# install had made them. Folders are left, and so is anything else.
# (build/install_manifest.txt is no guide to it: every later install and
# every cpack run writes it anew.)
# Usage: scripts/uninstall.sh <prefix>     e.g. sudo scripts/uninstall.sh /usr/local
set -euo pipefail
if (($# != 1)) || [[ ! -d $1 ]]; then
    echo "usage: $0 <prefix>   (the folder given to cmake --install --prefix)" >&2
    exit 2
fi
prefix=$(cd "$1" && pwd)
cd "$prefix"
shopt -s nullglob
installed=(
    bin/brindlet bin/brindlet-helper
    share/brindlet share/brindlet-helper
    share/applications/org.brindlet.Brindlet.desktop share/applications/org.brindlet.BrindletHelper.desktop
    share/mime/packages/org.brindlet.Brindlet.xml
    share/metainfo/org.brindlet.Brindlet.metainfo.xml
    share/man/man1/brindlet.1 share/man/man1/brindlet-helper.1
    share/icons/hicolor/*/apps/org.brindlet.Brindlet.png share/icons/hicolor/*/apps/org.brindlet.BrindletHelper.png
    share/icons/hicolor/*/mimetypes/application-x-brindlet-sheet.png
    share/icons/hicolor/*/mimetypes/application-x-brindlet-card.png
)
for path in "${installed[@]}"; do
    if [[ -e $path || -L $path ]]; then
        rm -r -- "$path"
        echo "Removed: $prefix/$path"
    fi
done
if [[ -f share/mime/mime.cache ]] && command -v update-mime-database >/dev/null; then
    update-mime-database "$prefix/share/mime"
fi
if [[ -f share/applications/mimeinfo.cache ]] && command -v update-desktop-database >/dev/null; then
    update-desktop-database "$prefix/share/applications"
fi
