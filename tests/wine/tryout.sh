#!/usr/bin/env bash
# Tries the Windows installer the way a person would, under Wine in the network namespace that
# scripts/windows.sh made for it (WINEPREFIX names a prefix of its own, still empty):
#   a silent install; the installed Vesprad listens on 19730 and Corvane stays up, both on the
#   real Windows platform under Xvfb; a file typed into Vesprad's window and sent to a receiver
#   written from the wire format arrives identical; a silent uninstall leaves nothing behind.
#   bash tests/wine/tryout.sh <setup.exe>
set -euo pipefail
setup=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# On a failure, what the display showed goes beside the setup program (with ImageMagick's import).
fail() {
    echo "tryout: $*" >&2
    if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
        import -window root "$(dirname "$setup")/tryout-failure.png" 2>/dev/null &&
            echo "tryout: the display is in $(dirname "$setup")/tryout-failure.png" >&2
    fi
    exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
within() {
    local seconds=$1; shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.5
    done
}

# The installed programs find everything beside themselves: nothing of the build's environment.
unset WINEPATH WINEQT_QPA_PLATFORM WINEQT_QPA_FONTDIR
wineboot -i >/dev/null 2>&1

echo "installing $(basename "$setup") silently"
wine "$setup" /S
wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/Vesprad Corvane"
for file in vesprad.exe corvane.exe Uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
            Qt6Network.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
            translations/qtbase_zh_CN.qm libstdc++-6.dll libwinpthread-1.dll; do
    [ -f "$dir/$file" ] || fail "the installer did not install $file"
done
shortcuts=$(find "$WINEPREFIX/drive_c" -iname 'Vesprad.lnk' -o -iname 'Corvane.lnk' | wc -l)
[ "$shortcuts" -eq 2 ] || fail "expected the two Start-menu shortcuts, found $shortcuts"
echo "installed: $(ls "$dir" | wc -l) entries, 2 shortcuts"

# A display for the real Windows platform.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
within 20 xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"

listening() { (exec 3<>/dev/tcp/127.0.0.1/19730) 2>/dev/null; }
wine "$dir/vesprad.exe" >"$work/vesprad.log" 2>&1 &
pids+=($!)
vesprad=$!
within 90 listening || { cat "$work/vesprad.log"; fail "the installed Vesprad does not listen on 19730"; }
echo "Vesprad listens on 19730"

wine "$dir/corvane.exe" >"$work/corvane.log" 2>&1 &
pids+=($!)
corvane=$!
sleep 8
kill -0 "$corvane" 2>/dev/null || { cat "$work/corvane.log"; fail "the installed Corvane did not stay up"; }
echo "Corvane stays up"
# Without a window manager Corvane's window would lie over Vesprad's: it goes.
kill "$corvane" 2>/dev/null || true
within 20 bash -c "! xdotool search --name '^Corvane$' >/dev/null 2>&1" || true

# A file sent from Vesprad's window: the receiver connects, a click puts the path box in the
# focus (there is no window manager to give the window the focus), the path is typed, and a click
# on 发送 sends. The places are the controls' own in the window's client area.
head -c 300007 /dev/urandom >"$work/source.bin"
python3 "$here/raw_receiver.py" --output "$work/received.bin" --connected "$work/connected" \
    --timeout 120 >"$work/name.txt" &
receiver=$!
within 30 test -e "$work/connected" || fail "the receiver could not connect"
window=$(xdotool search --sync --onlyvisible --name '^Vesprad$' | head -n 1)
[ -n "$window" ] || fail "Vesprad's window is not on the display"
eval "$(xdotool getwindowgeometry --shell "$window")"
sleep 1
xdotool mousemove --sync $((X + 72 + 124)) $((Y + 16 + 10)) click 1
sleep 0.5
xdotool type --delay 30 "Z:${work//\//\\}\\source.bin"
sleep 0.5
xdotool mousemove --sync $((X + 398 + 38)) $((Y + 13 + 12)) click 1
wait "$receiver" || fail "the transfer did not complete"
cmp "$work/source.bin" "$work/received.bin" || fail "the received file differs from the sent one"
[ "$(cat "$work/name.txt")" = source.bin ] || fail "the sender named the file '$(cat "$work/name.txt")'"
echo "a file of 300007 bytes arrived identical, named source.bin"

kill "$vesprad" 2>/dev/null || true
wineserver -k 2>/dev/null || true
sleep 1

echo "uninstalling silently"
wine "$dir/Uninstall.exe" /S
wineserver -w
[ ! -e "$dir" ] || fail "the uninstaller left $(find "$dir" | head -n 5)"
left=$(find "$WINEPREFIX/drive_c" -iname '*vesprad*' -o -iname '*corvane*' | head -n 5)
[ -z "$left" ] || fail "the uninstaller left $left"
# The installer's keys and its entry in the list of installed programs (in either registry view).
wine reg export 'HKLM\Software' "$work/software.reg" /y >/dev/null 2>&1 || fail "cannot read the registry"
if iconv -f UTF-16 -t UTF-8 "$work/software.reg" | grep -i -m 3 'vesprad\|corvane'; then
    fail "the uninstaller left the registry entries above"
fi
echo "uninstalled: nothing left"
