#!/bin/bash
# The application's AppStream metainfo: valid for appstreamcli (no error and
# no warning, without the network), naming the desktop entry the package
# installs, and with this version as its newest release.
#   metainfo-check.sh SOURCE_DIR VERSION
# Exits 77 (skipped) where appstreamcli is not installed (package appstream).
set -euo pipefail

metainfo="$1/packaging/com.kestravin.app.metainfo.xml"
version="$2"
if ! command -v appstreamcli >/dev/null 2>&1; then
    echo "SKIPPED: appstreamcli is not installed"
    exit 77
fi
status=0
appstreamcli validate --no-net --pedantic "$metainfo" || status=1

launchable="$(sed -n 's#.*<launchable type="desktop-id">\(.*\)</launchable>.*#\1#p' "$metainfo")"
[ -f "$1/packaging/$launchable" ] || { echo "the launchable '$launchable' is not a desktop entry in packaging/"; status=1; }
newest="$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)"
[ "$newest" = "$version" ] || { echo "the newest release is '$newest', the project's version $version"; status=1; }
exit "$status"
