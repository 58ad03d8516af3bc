#!/usr/bin/env bash
# Checks what the Debian package holds.
#   check_contents.sh OUT PROGRAM...
# OUT holds the one vespra_*.deb; PROGRAM... are the programs this build makes (empty
# arguments are ignored).
set -euo pipefail
out=$1; shift
programs=()
for p in "$@"; do [ -n "$p" ] && programs+=("$p"); done

for tool in dpkg-deb desktop-file-validate gzip appstreamcli; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: tools/dev installs it" >&2; exit 1; }
done

deb=$(echo "$out"/vespra_*.deb)
[ -f "$deb" ] || { echo "no package in $out" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
has() { printf '%s\n' "${programs[@]}" | grep -qx "$1"; }

# Control fields: the libraries come from dpkg-shlibdeps, the rest is ours. Debian 13 names
# some libraries with a "t64" ending (64-bit time): libqt6core6t64.
control=$(dpkg-deb -f "$deb")
echo "$control"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6 qt6-qpa-plugins fonts-liberation qt6-translations-l10n; do
    grep -qxE "${lib//+/\\+}(t64)?" <<<"$names" || fail "Depends lacks $lib: $depends"
done
# The report opens in the browser through xdg-open.
tr ',' '\n' <<<"$(dpkg-deb -f "$deb" Recommends)" | awk '{ print $1 }' | grep -qx xdg-utils || fail "Recommends lacks xdg-utils"
[ "$(dpkg-deb -f "$deb" Package)" = vespra ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = education ] || fail "section"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
homepage=$(dpkg-deb -f "$deb" Homepage)
[ -n "$maintainer" ] || fail "no maintainer"
[[ $homepage == https://* ]] || fail "no https Homepage: '$homepage'"

# Nothing outside the places a package may use, and nothing of the build (the icon maker,
# tests, benchmarks).
while read -r path; do
    case "$path" in
    ./usr/ | ./usr/bin/ | ./usr/bin/vespra-* | ./usr/share/ | ./usr/share/applications/ | ./usr/share/applications/*.desktop \
    | ./usr/share/icons/* | ./usr/share/man/ | ./usr/share/man/man1/ | ./usr/share/man/man1/*.1.gz \
    | ./usr/share/metainfo/ | ./usr/share/metainfo/*.metainfo.xml \
    | ./usr/share/doc/ | ./usr/share/doc/vespra/ | ./usr/share/doc/vespra/copyright | ./usr/share/doc/vespra/changelog.gz) ;;
    *) fail "unexpected path in the package: $path" ;;
    esac
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
installed=$(cd "$root/usr/bin" && ls)
expected=$(printf '%s\n' "${programs[@]}" | sort)
[ "$installed" = "$expected" ] || fail "programs in /usr/bin: $(echo $installed), expected $(echo $expected)"
for p in "${programs[@]}"; do
    [ -x "$root/usr/bin/$p" ] && [ ! -L "$root/usr/bin/$p" ] || fail "/usr/bin/$p is not an executable file"
done

# The icons, at every size, the size they claim.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
check_icon() {
    local name=$1 size
    for size in 16 22 24 32 48 64 128 256; do
        local f="$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png"
        if [ ! -f "$f" ]; then fail "icon $name missing at ${size}x${size}"; continue; fi
        [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$f is not a PNG"
        [ "$(png_size "$f")" = "${size}x${size}" ] || fail "$f is $(png_size "$f")"
    done
    # and drawn to any size
    local svg="$root/usr/share/icons/hicolor/scalable/apps/$name.svg"
    if [ ! -f "$svg" ]; then fail "no scalable icon $name.svg"; return; fi
    grep -q '<svg ' "$svg" && grep -q 'viewBox="0 0 256 256"' "$svg" || fail "$name.svg is not a square SVG picture"
    ! grep -q '<image' "$svg" || fail "$name.svg holds a raster picture"
}

# The menu entries: valid, in Education, in Russian, starting a program of the package with
# an icon of the package.
entries=(vespra-parent vespra-student vespra-all)
has vespra-results && entries+=(vespra-results)
installed_entries=$(cd "$root/usr/share/applications" && ls | sed 's/\.desktop$//' | sort)
[ "$installed_entries" = "$(printf '%s\n' "${entries[@]}" | sort)" ] || fail "menu entries: $(echo $installed_entries)"
key() { sed -n "s/^$1=//p" "$2" | head -1; }
for e in "${entries[@]}"; do
    f="$root/usr/share/applications/$e.desktop"
    [ -f "$f" ] || { fail "no menu entry $e"; continue; }
    desktop-file-validate "$f" || fail "$e.desktop does not validate"
    [[ ";$(key Categories "$f")" == *";Education;"* ]] || fail "$e.desktop is not under Education"
    grep -Pq '[\x{0400}-\x{04FF}]' <<<"$(key Name "$f")" || fail "$e.desktop: name not in Russian"
    grep -Pq '[\x{0400}-\x{04FF}]' <<<"$(key Comment "$f")" || fail "$e.desktop: comment not in Russian"
    program=$(key Exec "$f" | awk '{ print $1 }')
    [ "$program" = "$e" ] || fail "$e.desktop starts $program"
    # A menu hides an entry whose program is gone (the package removed, its files left).
    [ "$(key TryExec "$f")" = "$e" ] || fail "$e.desktop: TryExec is '$(key TryExec "$f")'"
    [ -x "$root/usr/bin/$program" ] || fail "$e.desktop starts $program, which is not in the package"
    check_icon "$(key Icon "$f")"
done
for e in vespra-parent vespra-student vespra-all; do
    grep -qx "Exec=$e --folder Анкеты" "$root/usr/share/applications/$e.desktop" || fail "$e.desktop does not save into ~/Анкеты"
done
# Folders and archives dropped on the results window's icon are its sources.
has vespra-results && { grep -qx "Exec=vespra-results %F" "$root/usr/share/applications/vespra-results.desktop" \
    || fail "vespra-results.desktop does not take the files dropped on it"; }

# AppStream: one description for the editions, one for the results window, each naming its
# menu entries; valid with neither an error nor a warning (infos are allowed).
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq "$( has vespra-results && echo 2 || echo 1)" ] || fail "metainfo files: ${metainfo[*]}"
for e in "${entries[@]}"; do
    grep -q "<launchable type=\"desktop-id\">$e.desktop</launchable>" "${metainfo[@]}" || fail "no AppStream description launches $e"
done
grep -q "<url type=\"homepage\">$homepage</url>" "${metainfo[@]}" || fail "AppStream homepage is not the package's $homepage"
validation=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree failed"
echo "$validation"
! grep -Eq '^ *[EW]: ' <<<"$validation" || fail "appstreamcli reports errors or warnings"

# Manual pages, compressed, each program with one.
for p in "${programs[@]}"; do
    page="$root/usr/share/man/man1/$p.1.gz"
    [ -e "$page" ] || { fail "no manual page for $p"; continue; }
    gzip -t "$page" || fail "$p.1.gz is not gzip"
    gzip -dc "$page" | grep -q '^\.TH ' || fail "$p.1.gz is not a manual page"
done
has vespra-collect && { gzip -dc "$root/usr/share/man/man1/vespra-collect.1.gz" | grep -q 'results.sqlite' || fail "the collector's page does not name its store"; }

# Debian's documents: the copyright in the machine-readable format, from the same maintainer.
copyright="$root/usr/share/doc/vespra/copyright"
[ -s "$copyright" ] || fail "no copyright file"
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "copyright is not in the DEP-5 format"
grep -qx "Upstream-Contact: $maintainer" "$copyright" || fail "copyright's Upstream-Contact is not the Maintainer"
grep -qx 'Files: \*' "$copyright" && grep -q '^License: ' "$copyright" || fail "copyright lacks its Files and License paragraphs"
! grep -rq '@VESPRA_' "$copyright" "$root/usr/share/metainfo" || fail "an unfilled @VESPRA_…@ setting"
gzip -dc "$root/usr/share/doc/vespra/changelog.gz" | grep -qF -- " -- $maintainer  " || fail "changelog is not signed by the Maintainer"
gzip -dc "$root/usr/share/doc/vespra/changelog.gz" | head -1 | grep -q "^vespra ($(dpkg-deb -f "$deb" Version))" \
    || fail "changelog does not start with this version"

[ $failures -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "package contents OK: $(echo ${programs[@]})"
