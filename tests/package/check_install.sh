#!/usr/bin/env bash
# Installs the Debian package into a scratch root and starts its programs from there.
#   check_install.sh OUT PROGRAM...
set -euo pipefail
out=$1; shift
programs=()
for p in "$@"; do [ -n "$p" ] && programs+=("$p"); done
has() { printf '%s\n' "${programs[@]}" | grep -qx "$1"; }

deb=$(echo "$out"/vespra_*.deb)
[ -f "$deb" ] || { echo "no package in $out" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root home=$scratch/home
mkdir -p "$root" "$home"
dpkg -x "$deb" "$root"
export HOME=$home QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$scratch
cd "$scratch"

# Every program says its version, with no display to open.
version=$(dpkg-deb -f "$deb" Version)
for p in "${programs[@]}"; do
    said=$(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --version) \
        || { echo "FAIL: $p --version failed" >&2; exit 1; }
    [ "$said" = "$p $version" ] || { echo "FAIL: $p --version says '$said'" >&2; exit 1; }
done

if has vespra-collect; then
    help=$("$root/usr/bin/vespra-collect" --help)
    echo "$help"
    for word in export report --db; do
        grep -q -- "$word" <<<"$help" || { echo "FAIL: the collector's help does not mention $word" >&2; exit 1; }
    done
else
    echo "vespra-collect is not part of this build yet: its --help is not run"
fi

# An edition as its menu entry starts it: the results folder appears under the home folder
# before any window, and the program is still running (waiting for a respondent) when it is
# stopped.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/vespra-parent.desktop")
read -r -a words <<<"$exec_line"
words[0]=$root/usr/bin/${words[0]}
status=0
timeout 5 "${words[@]}" || status=$?
[ $status -eq 124 ] || { echo "FAIL: '$exec_line' ended with status $status instead of running" >&2; exit 1; }
[ -d "$home/Анкеты" ] || { echo "FAIL: '$exec_line' did not make ~/Анкеты" >&2; exit 1; }

# The results window as its entry starts it with a folder dropped on its icon, from /.
if has vespra-results; then
    exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/vespra-results.desktop")
    mkdir -p "$scratch/stick"
    status=0
    (cd / && timeout 5 "$root/usr/bin/${exec_line%% *}" "$scratch/stick") || status=$?
    [ $status -eq 124 ] || { echo "FAIL: '$exec_line' ended with status $status instead of running" >&2; exit 1; }
fi
echo "installed programs start: $(echo ${programs[@]})"
