#!/bin/bash
# Both forms of the GNOME Shell extension parse as what their shells load
# (43-44: a script; 45 and later: an ES module), and their metadata is JSON
# naming the shell versions. The shell tests run only the form the installed
# shell takes: this catches a fault in the other before a person's login
# does. Imports of the shell's own modules cannot resolve outside the shell,
# so only parse errors count.
set -u
root="$1"
uuid="$2"
if ! command -v gjs >/dev/null; then
    # CI installs gjs; a developer without it may skip with the suite's rule.
    if [ "${KESTRAVIN_ALLOW_MISSING_PROGRAMS:-}" = 1 ]; then
        echo "gjs is not installed (Debian package gjs): skipped"
        exit 77
    fi
    echo "gjs is not installed (Debian package gjs; KESTRAVIN_ALLOW_MISSING_PROGRAMS=1 skips this test)"
    exit 1
fi
status=0
for form in legacy module; do
    dir="$root/$form/$uuid"
    if [ "$form" = module ]; then
        said=$(timeout 20 gjs -m "$dir/extension.js" 2>&1)
    else
        said=$(timeout 20 gjs "$dir/extension.js" 2>&1)
    fi
    if grep -qE 'SyntaxError|Failed to parse' <<<"$said"; then
        echo "$form: $said"
        status=1
    fi
    if ! python3 -c '
import json, sys
meta = json.load(open(sys.argv[1]))
assert meta["uuid"] == sys.argv[2], "uuid"
assert meta["shell-version"] and all(isinstance(v, str) for v in meta["shell-version"]), "shell-version"
' "$dir/metadata.json" "$uuid"; then
        echo "$form: bad metadata.json"
        status=1
    fi
done
exit $status
