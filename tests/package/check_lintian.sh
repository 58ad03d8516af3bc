#!/usr/bin/env bash
# Debian's own check of the package: no error and no warning allowed; its infos are shown.
#   check_lintian.sh OUT
set -euo pipefail
command -v lintian >/dev/null || { echo "lintian is missing: tools/dev installs it" >&2; exit 1; }
deb=$(echo "$1"/vespra_*.deb)
[ -f "$deb" ] || { echo "no package in $1" >&2; exit 1; }
lintian --fail-on error,warning --info "$deb"
