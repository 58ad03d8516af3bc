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
shift 2

prefix=$state/prefix
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko download prompts, no menu entries or file associations on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || wine=/usr/lib/wine/wine64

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
    # and Qt then falls back to a serif face); Arial drawn as Liberation Sans, the short date
    # as on a Russian workstation.
    fonts=$prefix/drive_c/windows/Fonts
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
    cp /usr/share/fonts/truetype/liberation/*.ttf "$fonts/" 2>/dev/null || true
    cat >"$state/setup.reg" <<'EOT'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Arial"="Liberation Sans"

[HKEY_CURRENT_USER\Control Panel\International]
"sShortDate"="dd.MM.yyyy"
"sDate"="."

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
EOT
    timeout 120 "$wine" regedit /S "Z:${state//\//\\}\\setup.reg" >"$state/regedit.log" 2>&1 ||
        { cat "$state/regedit.log" >&2; exit 1; }
    timeout 120 wineserver -w </dev/null >/dev/null 2>&1
    # The server stays up between the tests.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    echo "Wine prefix $prefix on display $DISPLAY"
    ;;
run)
    export DISPLAY=$(display) QT_QPA_PLATFORM=windows
    # Wine's crash dialog would wait for a click: a crash ends the test instead.
    exec timeout -k 10 "${VESPRA_WINE_TIMEOUT:-280}" "$wine" "$@"
    ;;
stop)
    timeout 60 wineserver -k 2>/dev/null || true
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
