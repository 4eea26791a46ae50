#!/bin/bash
# The daemon's unit, as the password route writes it and as the Debian package
# ships it: systemd's own exposure rating at most 3.5, and its output in the
# journal rather than a file of its own.
#   unit-security.sh UNIT_FILE...
# Exits 77 (skipped) where systemd-analyze is not installed.
set -euo pipefail

if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "SKIPPED: systemd-analyze is not installed"
    exit 77
fi
status=0
for unit in "$@"; do
    # systemd-analyze names the unit by its file name.
    report="$(systemd-analyze security --offline=true "$unit" 2>&1 || true)"
    exposure="$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")"
    echo "$unit: exposure ${exposure:-unknown}"
    if [ -z "$exposure" ] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 3.5) }'; then
        echo "$report"
        echo "FAILED: $unit is rated above 3.5"
        status=1
    fi
    if grep -Eq '^Standard(Output|Error)=' "$unit"; then
        echo "FAILED: $unit sends its output somewhere other than the journal"
        status=1
    fi
done
exit "$status"
