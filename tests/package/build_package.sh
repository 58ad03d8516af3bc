#!/usr/bin/env bash
# Makes the Debian package from the build tree, as the README says, into OUT.
#   build_package.sh CPACK CPACK_CONFIG OUT
set -euo pipefail
cpack=$1 config=$2 out=$3

for tool in dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian package dpkg-dev): tools/dev installs it" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"
"$cpack" -G DEB --config "$config" -B "$out"
debs=("$out"/vespra_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one vespra_*.deb in $out" >&2; exit 1; }
echo "made ${debs[0]} ($(stat -c %s "${debs[0]}") bytes)"
