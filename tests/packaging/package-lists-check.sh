#!/bin/bash
# The package lists of scripts/lib/common.sh: KESTRAVIN_PACKAGES is the union
# of the build, test and run lists, and the run list is what the Debian
# package declares it needs (Depends and Recommends) beyond its libraries.
#   package-lists-check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

# shellcheck source=../../scripts/lib/common.sh
source "$1/scripts/lib/common.sh"
cpack_config="$2/CPackConfig.cmake"
status=0

words() { printf '%s\n' "$@" | sort -u; }
declared() { # CPACK variable -> its packages, one a line
    sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" "$cpack_config" | tr ',' '\n' | sed 's/ *(.*//; s/^ *//; s/ *$//' | sed '/^$/d'
}

union="$(words "${KESTRAVIN_BUILD_PACKAGES[@]}" "${KESTRAVIN_TEST_PACKAGES[@]}" "${KESTRAVIN_RUN_PACKAGES[@]}")"
if [ "$(words "${KESTRAVIN_PACKAGES[@]}")" != "$union" ]; then
    echo "KESTRAVIN_PACKAGES is not the union of the build, test and run lists"
    diff <(echo "$union") <(words "${KESTRAVIN_PACKAGES[@]}") || true
    status=1
fi

package="$( (declared CPACK_DEBIAN_PACKAGE_DEPENDS; declared CPACK_DEBIAN_PACKAGE_RECOMMENDS) | sort -u)"
[ -n "$package" ] || { echo "no Depends or Recommends in $cpack_config"; exit 1; }
if [ "$package" != "$(words "${KESTRAVIN_RUN_PACKAGES[@]}")" ]; then
    echo "the package's Depends and Recommends (-) differ from KESTRAVIN_RUN_PACKAGES (+):"
    diff <(echo "$package") <(words "${KESTRAVIN_RUN_PACKAGES[@]}") || true
    status=1
fi
exit "$status"
