#!/bin/bash
# Programs that have nothing to show link no display library: none of their
# NEEDED entries (readelf -d) is libxcb*, libX11*, libXtst*, libwayland-* or
# libatspi*. A backend's library pulled in through the seam shows up here.
#   no-display-libraries.sh PROGRAM...
set -euo pipefail

status=0
for program in "$@"; do
    if ! needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"; then
        echo "FAILED: readelf could not read $program"
        status=1
        continue
    fi
    if [ -z "$needed" ]; then
        echo "FAILED: $program has no NEEDED entries (not a dynamic program?)"
        status=1
        continue
    fi
    display="$(grep -E '^lib(xcb|X11|Xtst|wayland-|atspi)' <<<"$needed" || true)"
    if [ -n "$display" ]; then
        echo "FAILED: $(basename "$program") links display libraries:"
        sed 's/^/    /' <<<"$display"
        status=1
    else
        echo "ok: $(basename "$program") ($(wc -l <<<"$needed") libraries, no display library)"
    fi
done
exit "$status"
