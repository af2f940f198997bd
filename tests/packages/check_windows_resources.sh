#!/usr/bin/env bash
# Checks what Explorer shows of the Windows programs: each .exe carries an icon with every size
# from 16 to 256 pixels, and version information naming the program, its file and the project's
# version. Runs on the build machine (icoutils), not under Wine.
# Usage: check_windows_resources.sh VERSION PROGRAM.exe...
set -euo pipefail
shopt -s nocasematch  # ProductName is the name with its capital
version=$1
shift
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for exe in "$@"; do
    name=$(basename "$exe")
    # The icon group (type 14) that Explorer and the shortcuts take, with its sizes.
    if wrestool -x --type=14 "$exe" >"$work/icon.ico" 2>/dev/null && [ -s "$work/icon.ico" ]; then
        sizes=$(icotool -l "$work/icon.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n |
                tr '\n' ' ')
        [ "$sizes" = "16 24 32 48 64 256 " ] || fail "$name: icon sizes are '$sizes'"
    else
        fail "$name carries no icon"
    fi
    # The version information (type 16), whose strings are UTF-16.
    if wrestool -x --raw --type=16 "$exe" >"$work/version" 2>/dev/null && [ -s "$work/version" ]; then
        strings=$(tr -d '\000' <"$work/version")
        for field in "FileVersion$version" "ProductVersion$version" "OriginalFilename$name" \
                     "ProductName${name%.exe}" "FileDescription" "CompanyName"; do
            case $strings in
                *"$field"*) ;;
                *) fail "$name: the version information lacks $field" ;;
            esac
        done
    else
        fail "$name carries no version information"
    fi
done
exit $failed
