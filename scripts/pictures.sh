#!/usr/bin/env bash
# Makes the README's picture of the windows again, docs/windows.png: Vesprad's main window and its
# port window, and Corvane's window, as they open, each under a line that names it. The windows are
# rendered by the window_pictures tool on the offscreen platform; rsvg-convert puts them together.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target window_pictures

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen build/bin/window_pictures "$work" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; exit 1; }

# width and height of a PNG, from its header
size() { file "$1" | sed -n 's/.*PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1 \2/p'; }

margin=12
caption=22
y=$margin
width=0
body=""
# add PNG TITLE: one window under its title line
add() {
    local png=$1 title=$2 w h
    read -r w h < <(size "$png")
    body+="<text x=\"$margin\" y=\"$((y + 15))\">$title</text>"
    body+="<image x=\"$margin\" y=\"$((y + caption))\" width=\"$w\" height=\"$h\" "
    body+="href=\"data:image/png;base64,$(base64 -w0 "$png")\"/>"
    y=$((y + caption + h + margin))
    if [ "$w" -gt "$width" ]; then width=$w; fi
}
add "$work/vesprad.png" "Vesprad, the sender (发送方)"
add "$work/portwindow.png" "Vesprad's port window, opened by 设置端口 (Set port)"
add "$work/corvane.png" "Corvane, the receiver (接收方)"
width=$((width + 2 * margin))

cat >"$work/windows.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="$width" height="$y" viewBox="0 0 $width $y"
     font-family="WenQuanYi Micro Hei, sans-serif" font-size="13" fill="#202020">
<rect width="100%" height="100%" fill="#ffffff"/>
$body
</svg>
SVG
mkdir -p docs
rsvg-convert --output docs/windows.png "$work/windows.svg"
echo "docs/windows.png: $(size docs/windows.png | tr ' ' x)"
