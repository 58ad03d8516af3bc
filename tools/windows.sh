# The Windows half of tools/dev, sourced by it: Qt for Windows cross-built once from Debian's own
# qt6-base source with Debian's MinGW-w64, the three editions built against it, the installer and
# the zip, and the tests that make sense on Windows run under Wine.
# Needs from tools/dev: install_missing, jobs.

# What the Windows build needs from Debian: the cross compiler (POSIX threads, which Qt's
# std::thread use needs), the NSIS compiler, zip, and Qt's host tools (moc, rcc, uic) from the
# Linux build packages. Wine and Xvfb run the Windows tests.
windows_packages=(cmake ninja-build make pkg-config dpkg-dev qt6-base-dev qt6-base-dev-tools
                  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
                  nsis zip fonts-liberation qt6-translations-l10n)
# The installer NSIS makes is a 32-bit program: Wine runs it with its 32-bit half (wine32, of
# Debian's i386 architecture, which windows_wine32 adds). x11-utils: xwininfo, with which the
# installer's check sees the windows a program shows; python3-fonttools makes the test prefix's
# Arial (tests/windows/fonts.py).
wine_packages=(wine wine64 wine32:i386 fonts-wine fonts-liberation xvfb xauth x11-utils python3-fonttools)
# Liberation Sans Narrow, which the tests' prefix gets for the Arial Narrow that Windows may lack
# (a closed list's long item is drawn in it): in fonts-liberation on Debian 12, in a package of
# its own on Debian 13.
if grep -q 'Candidate: [0-9]' <<<"$(apt-cache policy fonts-liberation-sans-narrow 2>/dev/null || true)"; then
    wine_packages+=(fonts-liberation-sans-narrow)
fi

# Qt's version as Debian ships it on this machine, and the switches it is configured with. The key
# of the cache is made of both, so that a change of either builds a new Qt beside the old one.
# Widgets and testlib only. tabletevent: Debian's source leaves out the Wintab headers the platform
# plugin includes; dynamicgl: needs OpenGL, which is off; directwrite3 and direct2d: the platform
# plugin does not link without them both off.
windows_qt_switches=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_zstd=OFF -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_directwrite3=OFF -DFEATURE_direct2d=OFF
    -DFEATURE_sql=OFF -DFEATURE_testlib=ON -DFEATURE_widgets=ON
)
windows_cache=${VESPRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vespra}
windows_triple=x86_64-w64-mingw32

windows_qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//; s/^[0-9]*://'
}

# A deb-src entry for the Debian mirror this machine already uses, in a file of our own, so that
# `apt-get source qt6-base` finds Debian's Qt source. Written once; the machine's own entries are
# left as they are.
windows_deb_src() {
    local list=/etc/apt/sources.list.d/vespra-deb-src.sources
    [ -f "$list" ] && return 0
    # Sources already enabled (by the machine's own lists) need nothing of ours.
    if apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx 'Sources'; then
        return 0
    fi
    local uri suites
    uri=$( { grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}'
             grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | awk '{print $2}'; } |
           grep -m1 -E '/debian/?$' || true)
    uri=${uri:-http://deb.debian.org/debian}
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    suites="$codename $codename-updates"
    echo "Adding Debian's sources ($uri $suites) as $list"
    local as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    "${as_root[@]}" tee "$list" >/dev/null <<EOT
# Added by vespra's tools/dev windows: Debian's own Qt source, which the cross-built Qt for
# Windows is made from. Removing this file takes nothing else away.
Types: deb-src
URIs: $uri
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOT
    # apt's sandbox user may not write a /tmp set up without the sticky world-writable mode.
    "${as_root[@]}" env TMPDIR=/var/tmp apt-get "${apt_wait[@]}" update -qq
}

# Debian's i386 architecture, for wine32 (added once; apt then lists its packages too).
windows_wine32() {
    dpkg --print-foreign-architectures | grep -qx i386 && return 0
    echo "Adding Debian's i386 architecture for Wine's 32-bit half (wine32)"
    local as_root=()
    [ "$(id -u)" -ne 0 ] && as_root=(sudo)
    "${as_root[@]}" dpkg --add-architecture i386
    "${as_root[@]}" env TMPDIR=/var/tmp apt-get "${apt_wait[@]}" update -qq
}

# Prints the prefix of the cross Qt, building it first if the cache does not have it.
windows_qt() {
    local version key prefix switches=("${windows_qt_switches[@]}")
    version=$(windows_qt_version)
    # From Qt 6.8 (Debian 13) the font database needs DirectWrite's loader, which is built only
    # together with Direct2D: both stay as Qt detects them.
    if dpkg --compare-versions "$version" ge 6.8; then
        local s kept=()
        for s in "${switches[@]}"; do
            case "$s" in -DFEATURE_directwrite3=OFF|-DFEATURE_direct2d=OFF) ;; *) kept+=("$s") ;; esac
        done
        switches=("${kept[@]}")
    fi
    key=$(printf '%s\n' "$version" "${switches[@]}" | sha256sum | cut -c1-12)
    prefix="$windows_cache/qt-$version-mingw-static-$key"
    if [ -f "$prefix/.complete" ]; then
        echo "$prefix"
        return 0
    fi
    windows_deb_src >&2 || return 1
    local src="$windows_cache/src/qtbase-$version" work="$windows_cache/build-qt-$key"
    if [ ! -f "$src/.complete" ]; then
        rm -rf "$src"
        mkdir -p "$windows_cache/src"
        (cd "$windows_cache/src" && TMPDIR=/var/tmp apt-get source -qq --download-only "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" >&2 &&
         dpkg-source -x --no-check qt6-base_*"$version"*.dsc "qtbase-$version" >/dev/null) ||
            { echo "tools/dev: Debian's qt6-base source could not be fetched" >&2; return 1; }
        touch "$src/.complete"
    fi
    cat > "$windows_cache/mingw-toolchain.cmake" <<EOT
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $windows_triple-gcc-posix)
set(CMAKE_CXX_COMPILER $windows_triple-g++-posix)
set(CMAKE_RC_COMPILER $windows_triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$windows_triple)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOT
    rm -rf "$work" "$prefix"
    echo "Building Qt $version for Windows into $prefix (once; about 15 minutes on 2 cores)" >&2
    local t0=$SECONDS
    cmake -G Ninja -S "$src" -B "$work" -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$windows_cache/mingw-toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        "${switches[@]}" > "$work.configure.log" 2>&1 ||
        { tail -40 "$work.configure.log" >&2; return 1; }
    cmake --build "$work" -j "$jobs" > "$work.build.log" 2>&1 ||
        { grep -m20 -B2 -A8 'error' "$work.build.log" >&2; tail -20 "$work.build.log" >&2; return 1; }
    cmake --install "$work" > "$work.install.log" 2>&1 || { tail -20 "$work.install.log" >&2; return 1; }
    cp "$windows_cache/mingw-toolchain.cmake" "$prefix/"
    touch "$prefix/.complete"
    rm -rf "$work"
    echo "Qt for Windows built in $((SECONDS - t0)) s" >&2
    echo "$prefix"
}

# Configures build-windows against the cross Qt: Release, warnings as errors, statically linked
# (each edition one .exe that needs only the system's DLLs).
windows_configure() {
    local qt=$1 testing=$2
    cmake -G Ninja -S . -B build-windows -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DVESPRA_WERROR=ON -DVESPRA_BENCHMARKS=OFF -DBUILD_TESTING="$testing" \
        -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s
}

# The deliverable for a school: the three editions (static, one .exe each), the installer made
# by makensis, and a zip of the same programs for schools that allow no installers.
windows_deliver() {
    local version
    version=$(sed -n 's/^project(vespra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    local out=build-windows/deliver
    rm -rf "$out"
    mkdir -p "$out/programs"
    cp build-windows/vespra-parent.exe build-windows/vespra-student.exe build-windows/vespra-all.exe "$out/programs/"
    # Notepad reads the note as UTF-8 by its byte-order mark, with Windows' line ends.
    { printf '\xef\xbb\xbf'; sed 's/$/\r/' packaging/windows/README.txt; } >"$out/programs/README.txt"
    makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAMS="$PWD/$out/programs" \
        -DOUTFILE="$PWD/build-windows/vespra-$version-setup.exe" packaging/windows/vespra.nsi
    rm -f "build-windows/vespra-$version-windows.zip"
    (cd "$out" && mv programs "vespra-$version" && zip -q -r -X "../vespra-$version-windows.zip" "vespra-$version")
    ls -l "build-windows/vespra-$version-setup.exe" "build-windows/vespra-$version-windows.zip"
}
