#!/usr/bin/env bash
# Checks the manual pages as man shows them: each program's English page (DATA_FOLDER/NAME.1)
# renders without a single troff warning in the C locale, where the output is plain ASCII, and
# in C.UTF-8; its Chinese page (DATA_FOLDER/zh_CN/NAME.1) renders without one in zh_CN.UTF-8.
# Every page has a NAME section that whatis can read.
# Usage: check_manpages.sh DATA_FOLDER LOCALE_CACHE
#   LOCALE_CACHE: a folder where the zh_CN.UTF-8 locale is made (with localedef, once) when the
#   system has not generated it; the system's settings are left alone.
set -euo pipefail
data=$1
cache=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# man's own settings from the environment would change what is checked.
unset MANOPT MANPATH MANROFFOPT MANROFFSEQ MANSECT LANGUAGE LC_ALL
export MANWIDTH=80 MANPAGER=cat PAGER=cat

# The Chinese locale: the system's when it has it, otherwise one made in the cache.
zh_env=()
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    if [ ! -f "$cache/zh_CN.UTF-8/LC_CTYPE" ]; then
        mkdir -p "$cache"
        localedef -i zh_CN -f UTF-8 "$cache/zh_CN.UTF-8" ||
            { echo "FAIL: cannot make the zh_CN.UTF-8 locale (is 'locales' installed?)" >&2; exit 1; }
    fi
    zh_env=(LOCPATH="$cache")
fi
if [ "$(env "${zh_env[@]}" LANG=zh_CN.UTF-8 locale charmap 2>/dev/null)" != UTF-8 ]; then
    echo "FAIL: the zh_CN.UTF-8 locale does not load" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# render LOCALE PAGE [ENV...]: the page as man shows it in LOCALE, in $work/out; fails on any
# warning.
render() {
    local lang=$1 page=$2
    shift 2
    if ! env "$@" LANG="$lang" man --warnings -l "$page" >"$work/out" 2>"$work/err"; then
        fail "man -l $page in $lang failed"
    fi
    if [ -s "$work/err" ]; then
        fail "$page in $lang: $(wc -l <"$work/err") warnings, the first: $(head -n 1 "$work/err")"
    fi
}

for program in vesprad corvane; do
    english=$data/$program.1
    chinese=$data/zh_CN/$program.1

    render C "$english"
    # The C locale shows no Chinese: the page falls back to the captions' English meaning.
    grep -q 'SYNOPSIS' "$work/out" || fail "$english in C has no SYNOPSIS"
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/out"; then
        fail "$english in C shows characters outside ASCII"
    fi
    render C.UTF-8 "$english"
    # Where Chinese can be shown, the buttons are named by their captions.
    case $program in
        vesprad) caption='“发送” (Send)' ;;
        corvane) caption='“连接” (Connect)' ;;
    esac
    grep -qF "$caption" "$work/out" || fail "$english in C.UTF-8 does not name $caption"

    render zh_CN.UTF-8 "$chinese" "${zh_env[@]}"
    grep -q '^描述' "$work/out" || fail "$chinese in zh_CN.UTF-8 has no 描述 section"

    # whatis reads the NAME section; the English one stays ASCII for every terminal.
    whatis_en=$(lexgrog "$english" 2>&1) || fail "$english: $whatis_en"
    [ "$whatis_en" = "$english: \"$program - ${whatis_en#*\"$program - }" ] ||
        fail "$english: unexpected whatis entry $whatis_en"
    if printf '%s\n' "$whatis_en" | LC_ALL=C grep -q '[^[:print:][:space:]]'; then
        fail "$english: the whatis entry is not ASCII: $whatis_en"
    fi
    whatis_zh=$(lexgrog "$chinese" 2>&1) || fail "$chinese: $whatis_zh"
    printf '%s\n' "$whatis_zh" | grep -q "\"$program - .*[发接]" ||
        fail "$chinese: the whatis entry is not Chinese: $whatis_zh"
done
exit $failed
