#!/usr/bin/env bash
# Installs a build without packages, as the README tells (cmake --install BUILD --prefix PREFIX),
# into a temporary prefix, and checks that exactly the files each program needs land where the
# desktop and man look for them.
# Usage: check_install.sh CMAKE BUILD_FOLDER DATA_FOLDER
set -euo pipefail
cmake=$1
build=$2
data=$3
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
unset DESTDIR
if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log" >&2
    rm -f "$prefix.log"
    echo "FAIL: cmake --install $build failed" >&2
    exit 1
fi
rm -f "$prefix.log"

expected=()
for pair in vesprad:io.github.vesprad.Vesprad corvane:io.github.vesprad.Corvane; do
    program=${pair%%:*}
    id=${pair#*:}
    expected+=(bin/$program
        share/applications/$id.desktop
        share/metainfo/$id.metainfo.xml
        share/icons/hicolor/scalable/apps/$id.svg
        share/man/man1/$program.1.gz
        share/man/zh_CN/man1/$program.1.gz
        share/doc/$program/copyright
        share/doc/$program/changelog.gz)
    for size in 48 128 256; do
        expected+=(share/icons/hicolor/${size}x$size/apps/$id.png)
    done

    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
    for size in 48 128 256; do
        file=share/icons/hicolor/${size}x$size/apps/$id.png
        file "$prefix/$file" | grep -q "PNG image data, $size x $size" ||
            fail "$file is not a $size-pixel PNG"
    done
    # English in man1, where man looks in every locale; Chinese where zh_CN users' man looks.
    zcat "$prefix/share/man/man1/$program.1.gz" | cmp -s - "$data/$program.1" ||
        fail "share/man/man1/$program.1.gz is not the English page $data/$program.1"
    zcat "$prefix/share/man/zh_CN/man1/$program.1.gz" | cmp -s - "$data/zh_CN/$program.1" ||
        fail "share/man/zh_CN/man1/$program.1.gz is not the Chinese page $data/zh_CN/$program.1"
    cmp -s "$prefix/share/applications/$id.desktop" "$data/$id.desktop" ||
        fail "share/applications/$id.desktop differs from $data/$id.desktop"
done

# Nothing missing, and nothing more: no test program, library or header.
actual=$(cd "$prefix" && find . -type f -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
    echo "FAIL: the installed files differ from those expected (< missing, > extra):" >&2
    diff <(printf '%s\n' "$wanted") <(printf '%s\n' "$actual") | grep '^[<>]' >&2 || true
    failed=1
fi
[ $failed -eq 0 ] && echo "installed ${#expected[@]} files into a temporary prefix, each in its place"
exit $failed
