#!/usr/bin/env bash
# Vesprad and Corvane for 64-bit Windows, made on Debian: installs what is missing, builds Qt for
# Windows once into a cache folder outside the work tree, cross-builds both programs and their
# tests with MinGW-w64, runs the tests under Wine in a network namespace of their own, makes the
# NSIS installer and tries it under Wine.
#
#   bash scripts/windows.sh            everything, in that order
#   bash scripts/windows.sh STAGE...   some of it: deps qt gtest build test installer tryout
#
# VC_WINDOWS_CACHE names the cache folder (default ~/.cache/vesprad-corvane-windows); Qt and
# GoogleTest are kept there under names that carry a key of their sources and options, so a change
# of either builds them anew beside the old ones.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
cache=${VC_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vesprad-corvane-windows}
out=$root/build-windows
toolchain=$root/cmake/mingw-w64.cmake
qt_version=6.4.2
# Core, Gui, Widgets and Network for the programs, Test for their tests; nothing else.
# Debian's source drops the tablet library (wintab), so tablet events are off; OpenGL is off by
# its input so that nothing asks for dynamic OpenGL; Direct2D stays, the platform plugin needs it.
qt_options=(
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DBUILD_SHARED_LIBS=ON
    -DFEATURE_tabletevent=OFF -DINPUT_opengl=no
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_testlib=ON
)

log() { printf '\n== %s\n' "$*"; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

stage_deps() {
    # The cross compiler, Wine (64-bit alone), NSIS, the host's Qt tools (moc, rcc, uic of the
    # same version), Ninja for Qt's build, icotool for the programs' icons, dpkg-dev to unpack
    # Debian's Qt source, the Chinese font and Qt translations the programs ship, and for trying
    # the installed programs a virtual display, a keyboard driver and Python for a raw receiver.
    local packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis qt6-base-dev qt6-base-dev-tools
                    ninja-build cmake icoutils librsvg2-bin dpkg-dev fonts-wqy-microhei
                    qt6-translations-l10n libgtest-dev iproute2 util-linux xz-utils python3
                    xvfb x11-utils xdotool)
    local missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    # Qt's source comes from Debian's own archive.
    if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
        log "Adding Debian's source archive (deb-src bookworm)"
        as_root tee /etc/apt/sources.list.d/vesprad-corvane-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
        as_root apt-get update -q
    elif [ ${#missing[@]} -ne 0 ]; then
        as_root apt-get update -q
    fi
    if [ ${#missing[@]} -ne 0 ]; then
        log "Installing: ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# The key of a cached build: a hash of what it was made from (its lines on standard input), the
# toolchain and the compiler.
cache_key() {
    { cat; cat "$toolchain"; x86_64-w64-mingw32-g++-posix --version | head -n 1; } |
        sha256sum | cut -c1-12
}

# Whether the cached build in folder $2 is complete; says so, naming it $1.
cached() {
    [ -f "$2/.complete" ] || return 1
    echo "$1 for Windows: $2 (cached)"
}

qt_prefix() {
    echo "$cache/qt-$qt_version-$({ echo "$qt_version"; printf '%s\n' "${qt_options[@]}"; } | cache_key)"
}

stage_qt() {
    local prefix work
    prefix=$(qt_prefix)
    cached Qt "$prefix" && return
    log "Building Qt $qt_version for Windows into $prefix"
    mkdir -p "$cache"
    rm -rf "$prefix"
    work=$(mktemp -d "$cache/qt-build.XXXXXX")
    (cd "$work" && apt-get source -q qt6-base)
    local src
    src=$(find "$work" -maxdepth 1 -type d -name "qt6-base-*" | head -n 1)
    [ -n "$src" ] || { echo "Debian's qt6-base source did not unpack" >&2; exit 1; }
    grep -q "^set(QT_REPO_MODULE_VERSION \"$qt_version\")" "$src/.cmake.conf" || {
        echo "Debian's qt6-base is not $qt_version, which the host tools are" >&2; exit 1; }
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -G Ninja -S "$src" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        "${launcher[@]}" "${qt_options[@]}" >"$work/configure.log" 2>&1 || {
        tail -n 60 "$work/configure.log"; echo "Qt's configuration failed; the build is in $work" >&2; exit 1; }
    cmake --build "$work/build" --parallel "$jobs" >"$work/build.log" 2>&1 || {
        grep -m 20 -B 5 -A 20 "error" "$work/build.log" | head -n 120
        echo "Qt's build failed; the build is in $work" >&2; exit 1; }
    cmake --install "$work/build" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work"
    echo "Qt for Windows: $prefix, $(du -sh "$prefix" | cut -f1)"
}

gtest_prefix() {
    echo "$cache/googletest-$(dpkg-query -W -f='${Version}' libgtest-dev | cache_key)"
}

stage_gtest() {
    # GoogleTest from Debian's own source package (libgtest-dev ships it in /usr/src).
    local prefix work
    prefix=$(gtest_prefix)
    cached GoogleTest "$prefix" && return
    log "Building GoogleTest for Windows into $prefix"
    mkdir -p "$cache"
    rm -rf "$prefix"
    work=$(mktemp -d "$cache/googletest-build.XXXXXX")
    cmake -G Ninja -S /usr/src/googletest -B "$work" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF \
        -DBUILD_GMOCK=ON >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
    cmake --build "$work" --parallel "$jobs" >>"$work.log" 2>&1 || { tail -n 40 "$work.log"; exit 1; }
    cmake --install "$work" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work" "$work.log"
}

stage_build() {
    local qt gt
    qt=$(qt_prefix)
    gt=$(gtest_prefix)
    [ -f "$qt/.complete" ] || { echo "Qt for Windows is not built yet: bash scripts/windows.sh qt" >&2; exit 1; }
    log "Cross-building the programs and their tests into $out"
    # Wine is the emulator: the test programs list their tests through it when CTest starts.
    cmake -G Ninja -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
        -DCMAKE_PREFIX_PATH="$qt" -DGTest_DIR="$gt/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
        -DVC_TESTS=ON -DVC_WERROR=ON >/dev/null
    cmake --build "$out" --parallel "$jobs"
}

# The environment of Windows programs under Wine: a prefix of our own (made on first use), no
# prompts for Wine's .NET and HTML add-ons, Qt's libraries and the compiler's runtime on the
# search path. Wine hands the program no QT_* variable, only the WINEQT_* form of it.
wine_environment() {
    local qt
    qt=$(qt_prefix)
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEPATH="Z:$qt/bin;Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix;Z:/usr/x86_64-w64-mingw32/lib"
    export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/wqy
}

# Runs "$@" in a network namespace of its own with loopback up: the tests' sockets reach nothing
# else. Wine's sockets are made by its server, so the server starts in there too.
in_namespace() {
    if unshare -n true 2>/dev/null; then
        unshare -n -- bash -c 'ip link set lo up && exec "$@"' namespace "$@"
    else
        unshare -rn -- bash -c 'ip link set lo up && exec "$@"' namespace "$@"
    fi
}

stage_test() {
    log "Running the tests under Wine"
    wine_environment "$out/wine-tests"
    # The tests that run on Windows but not under Wine, each with its reason, in one list.
    local skips
    skips=$(grep -v '^[[:space:]]*\(#\|$\)' "$root/tests/wine_skips.txt" | cut -f1 | paste -sd'|')
    local exclude=()
    [ -n "$skips" ] && exclude=(-E "$skips")
    in_namespace bash -c 'wineboot -i >/dev/null 2>&1; status=0
        ctest --test-dir "$1" --no-tests=error --output-on-failure -j"$2" --timeout 600 "${@:3}" || status=$?
        wineserver -k 2>/dev/null; exit $status' tests "$out" "$jobs" "${exclude[@]}"
}

stage_installer() {
    log "Making the installer"
    (cd "$out" && cpack -C Release >/dev/null)
    ls -l "$out"/packages/vesprad-corvane-*-setup.exe
}

stage_tryout() {
    log "Trying the installer under Wine"
    wine_environment "$out/wine-tryout"
    rm -rf "$WINEPREFIX"
    in_namespace bash "$root/tests/wine/tryout.sh" "$out"/packages/vesprad-corvane-*-setup.exe
}

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(deps qt gtest build test installer tryout)
for s in "${stages[@]}"; do
    "stage_$s"
done
