#!/usr/bin/env bash
# The Windows programs' tests under Wine, on an X display of their own:
#   wine.sh start STATE        a fresh Wine prefix in STATE (made to look like a Russian
#                              workstation: fonts, date format) and an Xvfb display
#   wine.sh run STATE EXE ARGS runs EXE there (CTest's emulator for the Windows build); its exit
#                              code, or 124 when it hangs past VESPRA_WINE_TIMEOUT seconds
#   wine.sh stop STATE         ends Wine's server and the display
# Qt's offscreen platform hangs under Wine: the windows are drawn by the Windows platform plugin
# on the Xvfb display.
set -euo pipefail
what=$1
state=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
shift 2

prefix=$state/prefix
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# Wine names files in the Unix locale's character set: it must be UTF-8 for Russian names (a
# Russian locale would need generating; the programs read the wide command line anyway).
export LC_ALL=C.UTF-8
# No Mono or Gecko download prompts, no menu entries or file associations on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Debian's 64-bit loader itself (the wine wrapper asks for the 32-bit half, which 64-bit
# programs do not need).
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

display() { cat "$state/display"; }

case "$what" in
start)
    [ -f "$state/xvfb.pid" ] && "$0" stop "$state" || true
    rm -rf "$state"
    mkdir -p "$state"
    # Xvfb picks a free display and says which.
    exec 3>"$state/display.fd"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$state/display.fd" ] && break
        sleep 0.1
    done
    exec 3>&-
    [ -s "$state/display.fd" ] || { echo "Xvfb did not start" >&2; cat "$state/xvfb.log" >&2; exit 1; }
    echo ":$(tr -d '\n' <"$state/display.fd")" >"$state/display"
    export DISPLAY=$(display)
    # A 64-bit prefix, made and waited for (wineboot returns before the server is done).
    timeout 300 "$wine" wineboot -i >"$state/wineboot.log" 2>&1 || { cat "$state/wineboot.log" >&2; exit 1; }
    timeout 120 wineserver -w </dev/null >/dev/null 2>&1
    # Wine's own fonts and Liberation in C:\windows\Fonts (a 64-bit wineboot leaves it empty,
    # and Qt then falls back to a serif face), and Arial as on every Windows: Liberation Sans,
    # made to its measure, under Arial's name. The short date as on a Russian workstation.
    fonts=$prefix/drive_c/windows/Fonts
    # Debian's own Python, which python3-fonttools is installed for (another python3 may come
    # first on the PATH).
    python=/usr/bin/python3
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
    cp /usr/share/fonts/truetype/liberation/*.ttf "$fonts/" 2>/dev/null || true
    for face in Regular:arial Bold:arialbd Italic:ariali BoldItalic:arialbi; do
        "$python" "$here/fonts.py" alias "$fonts/LiberationSans-${face%%:*}.ttf" "$fonts/${face##*:}.ttf" \
            "Liberation Sans" Arial
    done
    # Drive E: is a stick the tests pull out and put back: a folder of the state that comes and
    # goes, its serial in the .windows-serial file Wine's mount manager reads when it starts.
    mkdir -p "$state/stick"
    echo 5a1e0001 >"$state/stick/.windows-serial"
    ln -sfn "$state/stick" "$prefix/dosdevices/e:"
    # The server and Wine's own services stay up between the tests, held by a process that
    # waits for the stop (a Windows program started later would otherwise start the services
    # anew, and they would keep its output open after it ends). cmd's "set /p" waits for a
    # line from a pipe that is never written to.
    mkfifo "$state/hold"
    ( exec 4<>"$state/hold"; exec "$wine" cmd.exe /c "set /p line=" <&4 >/dev/null 2>&1 ) &
    echo $! >"$state/hold.pid"
    # The desktop process too, which the first program with windows would start otherwise.
    ( exec "$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 ) &
    sleep 1
    cat >"$state/setup.reg" <<'EOT'
REGEDIT4

[HKEY_CURRENT_USER\Control Panel\International]
"sShortDate"="dd.MM.yyyy"
"sDate"="."

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
EOT
    # The TrueType faces installed as Windows installs a font: the file in C:\windows\Fonts and
    # its entry in the list of fonts. Wine's GDI finds a file there without the entry, DirectWrite
    # (which Qt reads the fonts with from 6.8) only the fonts in that list.
    {
        echo
        echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]'
        "$python" "$here/fonts.py" registry "$fonts"/*.ttf
    } >>"$state/setup.reg"
    timeout 120 "$wine" regedit /S "Z:${state//\//\\}\\setup.reg" >"$state/regedit.log" 2>&1 ||
        { cat "$state/regedit.log" >&2; exit 1; }
    echo "Wine prefix $prefix on display $DISPLAY"
    ;;
run)
    # QtTest writes to the debugger's log on Windows unless told otherwise.
    export DISPLAY=$(display) QT_QPA_PLATFORM=windows QT_FORCE_STDERR_LOGGING=1
    zpath() { local p=${1//\//\\}; echo "Z:$p"; }
    export VESPRA_WINE_STICK_DRIVE=E: VESPRA_WINE_STICK=$(zpath "$state/stick") \
           VESPRA_WINE_NOSERIAL=$(zpath "$state")
    # A test program's log: QtTest's output to the standard output does not come through
    # Wine's console here, so it is written to a file and shown from there once it ends.
    log=
    case "$(basename "$1")" in
    test_*.exe)
        log=$(mktemp "$state/log.XXXXXX")
        set -- "$@" -o "$(zpath "$log"),txt"
        ;;
    esac
    # QtTest's own watchdog (Qt 6.4) keeps the first case's deadline when its thread does not
    # wake between two quick cases, which under Wine happens often enough to end a whole program
    # of many cases after 300 s; the hang of one case is caught by the timeout below instead.
    export QTEST_FUNCTION_TIMEOUT=$(( (${VESPRA_WINE_TIMEOUT:-1150} + 60) * 1000 ))
    code=0
    timeout -k 10 "${VESPRA_WINE_TIMEOUT:-1150}" "$wine" "$@" || code=$?
    if [ -n "$log" ]; then
        tr -d '\r' <"$log"
        rm -f "$log"
    fi
    [ $code -eq 124 ] && echo "wine.sh: $(basename "$1") did not end within ${VESPRA_WINE_TIMEOUT:-1150} s" >&2
    exit $code
    ;;
stop)
    timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
    if [ -f "$state/hold.pid" ]; then
        kill "$(cat "$state/hold.pid")" 2>/dev/null || true
        rm -f "$state/hold.pid"
    fi
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
        rm -f "$state/xvfb.pid"
    fi
    ;;
*)
    echo "usage: wine.sh start|run|stop STATE [EXE ARGS]" >&2
    exit 2
    ;;
esac
