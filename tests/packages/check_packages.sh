#!/usr/bin/env bash
# Checks the two Debian packages that scripts/package.sh made.
#   check_packages.sh lint VESPRAD_DEB CORVANE_DEB
#     lintian finds no error, and the desktop entries and metadata the packages install pass
#     their validators.
#   check_packages.sh start VESPRAD_DEB CORVANE_DEB
#     both programs, extracted into a temporary root, start on the offscreen platform: Vesprad
#     listens on TCP 19730 and Corvane stays up. Takes the port 19730, so it runs alone among the
#     tests on fixed ports.
# Exits 77 (skipped) when the packages have not been made.
set -euo pipefail
mode=$1
vesprad_deb=$2
corvane_deb=$3
for deb in "$vesprad_deb" "$corvane_deb"; do
    if [ ! -f "$deb" ]; then
        echo "$deb is missing: make the packages first with bash scripts/package.sh" >&2
        exit 77
    fi
done

root=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$root"
}
trap cleanup EXIT
dpkg-deb -x "$vesprad_deb" "$root"
dpkg-deb -x "$corvane_deb" "$root"

lint() {
    local status=0
    # lintian exits non-zero on errors (its default --fail-on); it prints every tag it finds.
    lintian --fail-on error "$vesprad_deb" "$corvane_deb" || status=1
    for file in "$root"/usr/share/applications/*.desktop; do
        desktop-file-validate "$file" || status=1
    done
    for file in "$root"/usr/share/metainfo/*.metainfo.xml; do
        appstreamcli validate --no-net "$file" || status=1
    done
    # What each package must hold for the desktop to show the program.
    local id program size
    for pair in vesprad:io.github.vesprad.Vesprad corvane:io.github.vesprad.Corvane; do
        program=${pair%%:*}
        id=${pair#*:}
        for file in usr/bin/$program usr/share/applications/$id.desktop \
            usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$id.svg \
            usr/share/man/man1/$program.1.gz usr/share/man/zh_CN/man1/$program.1.gz \
            usr/share/doc/$program/copyright; do
            [ -f "$root/$file" ] || { echo "FAIL: no $file" >&2; status=1; }
        done
        for size in 48 128 256; do
            file=usr/share/icons/hicolor/${size}x$size/apps/$id.png
            if ! file "$root/$file" 2>/dev/null | grep -q "PNG image data, $size x $size"; then
                echo "FAIL: $file is not a $size-pixel PNG" >&2
                status=1
            fi
        done
    done
    return $status
}

# True once the process PID listens on TCP port 19730.
listening() {
    ss -Hltnp 'sport = :19730' | grep -q "pid=$1,"
}

start() {
    export QT_QPA_PLATFORM=offscreen
    # Whatever a program writes to its current folder lands in the temporary root.
    cd "$root"
    "$root/usr/bin/vesprad" >"$root/vesprad.log" 2>&1 &
    local vesprad=$!
    pids+=("$vesprad")
    "$root/usr/bin/corvane" >"$root/corvane.log" 2>&1 &
    local corvane=$!
    pids+=("$corvane")

    local i status=0
    for ((i = 0; i < 200; i++)); do
        listening "$vesprad" && break
        kill -0 "$vesprad" 2>/dev/null || break
        sleep 0.1
    done
    if ! listening "$vesprad"; then
        echo "FAIL: the extracted vesprad does not listen on TCP 19730 after 20 s" >&2
        ss -Hltnp 'sport = :19730' >&2 || true
        status=1
    fi
    # Corvane has had as long as Vesprad took to listen, and gets one second more.
    sleep 1
    if ! kill -0 "$corvane" 2>/dev/null; then
        echo "FAIL: the extracted corvane did not stay up" >&2
        status=1
    fi
    if [ $status -ne 0 ]; then
        cat "$root/vesprad.log" "$root/corvane.log" >&2
        return $status
    fi

    # Both end on SIGTERM; each gets five seconds.
    local pid
    for pid in "$vesprad" "$corvane"; do
        kill -TERM "$pid"
        for ((i = 0; i < 50; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "FAIL: process $pid did not end within 5 s of SIGTERM" >&2
            status=1
        fi
    done
    wait "$vesprad" "$corvane" 2>/dev/null || true
    echo "vesprad listened on 19730, corvane stayed up; both stopped"
    return $status
}

case $mode in
    lint) lint ;;
    start) start ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
