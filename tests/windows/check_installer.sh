#!/usr/bin/env bash
# The Windows installer under Wine: installed silently (/S) into the test prefix, the programs,
# the uninstaller and the Start menu and desktop shortcuts in place; each edition started from
# its shortcut runs, shows its start window and makes its results folder (the shortcut names it
# with --folder); the uninstaller removes the programs and the shortcuts and leaves the results
# folder and the answers in it.
#   check_installer.sh STATE SETUP.EXE
set -euo pipefail
state=$(realpath "$1")
setup=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
prefix=$state/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8 DISPLAY=$(cat "$state/display")
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
fail() { echo "FAIL: $*" >&2; exit 1; }

timeout 120 "$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer did not finish"
c=$prefix/drive_c
programs="$c/Program Files/Vespra"
results="$c/users/Public/Documents/Анкеты"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Анкетирование"
desktop="$c/users/Public/Desktop"
for f in vespra-parent.exe vespra-student.exe vespra-all.exe uninstall.exe README.txt; do
    [ -f "$programs/$f" ] || fail "$f is not installed"
done
[ -d "$results" ] || fail "no results folder $results"
for who in родители обучающиеся "все анкеты"; do
    [ -f "$menu/Анкетирование ($who).lnk" ] || fail "no Start menu shortcut for $who"
    [ -f "$desktop/Анкетирование ($who).lnk" ] || fail "no desktop shortcut for $who"
done
echo "installed: $(ls "$programs" | tr '\n' ' ')"

# Each edition from its shortcut: the results folder, taken away first, is made again by the
# program as it starts, and the program stays up with its start window on the display (a program
# that cannot open its windows stays up as well, behind Qt's box saying so).
title="Программа электронного анкетирования"
# Of the given processes the first that runs in this prefix (other Wine prefixes on the machine
# may run the same programs).
of_this_prefix() {
    local p
    for p in "$@"; do
        if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix"; then
            echo "$p"
            return
        fi
    done
}
windows_of() { xwininfo -root -tree 2>/dev/null | grep -F "(\"$1.exe\" \"$1.exe\")" || true; }
for pair in "родители:vespra-parent" "обучающиеся:vespra-student" "все анкеты:vespra-all"; do
    who=${pair%%:*}
    exe=${pair##*:}
    rmdir "$results" 2>/dev/null || fail "the results folder is not empty"
    timeout 60 "$wine" start "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Анкетирование\\Анкетирование ($who).lnk" \
        </dev/null >/dev/null 2>&1 || fail "the shortcut for $who did not start"
    pid=
    for _ in $(seq 100); do
        pid=$(of_this_prefix $(ps -eo pid=,args= | awk -v e="$exe.exe" 'index($0, e) && !/awk/ {print $1}'))
        [ -n "$pid" ] && [ -d "$results" ] && break
        sleep 0.2
    done
    [ -n "$pid" ] || fail "$exe did not start from its shortcut"
    [ -d "$results" ] || fail "$exe started from its shortcut did not make its results folder"
    window=
    for _ in $(seq 100); do
        window=$(windows_of "$exe" | grep -F "\"$title\"" || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || fail "$exe shows no start window; its windows: $(windows_of "$exe" | grep -v -e 'has no name' -e '"Default IME"' | sed 's/^ *//' | tr '\n' ';')"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "$exe ended at once"
    echo "started from its shortcut: $exe (pid $pid), results folder made, start window shown"
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
done

# Uninstalled silently: the results stay.
printf '05.03.2010\r\n34\r\n23\r\n8\r\n' >"$results/12345678.dat"
timeout 120 "$wine" "C:\\Program Files\\Vespra\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
# NSIS's uninstaller runs from a copy of itself and returns before it is done.
for _ in $(seq 100); do [ -e "$programs/vespra-parent.exe" ] || break; sleep 0.2; done
sleep 1
[ ! -e "$programs/vespra-parent.exe" ] || fail "the uninstaller left the programs"
[ ! -e "$menu" ] || fail "the uninstaller left the Start menu folder"
[ ! -e "$desktop/Анкетирование (родители).lnk" ] || fail "the uninstaller left a desktop shortcut"
[ -f "$results/12345678.dat" ] || fail "the uninstaller took the answers away"
echo "uninstalled; the answers stay in $results"
