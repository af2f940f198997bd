#!/usr/bin/env bash
# Checks the desktop files of both programs as they stand in the source: the desktop entries and
# the AppStream metadata pass their validators, every file names the same application ID, and
# the metainfo, the changelog and the manual pages all speak of the project's version.
# Usage: check_metadata.sh DATA_FOLDER VERSION
set -euo pipefail
data=$1
version=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

for pair in vesprad:io.github.vesprad.Vesprad corvane:io.github.vesprad.Corvane; do
    program=${pair%%:*}
    id=${pair#*:}
    desktop=$data/$id.desktop
    metainfo=$data/$id.metainfo.xml

    desktop-file-validate "$desktop" || fail "$desktop does not validate"
    appstreamcli validate --no-net "$metainfo" || fail "$metainfo does not validate"

    # The menu, the software centre and the window manager find one another by these names.
    grep -qx "Exec=$program" "$desktop" || fail "$desktop does not start $program"
    grep -qx "Icon=$id" "$desktop" || fail "$desktop does not name the icon $id"
    # Qt names the windows' class after the executable.
    grep -qx "StartupWMClass=$program" "$desktop" || fail "$desktop: StartupWMClass is not $program"
    grep -q "<id>$id</id>" "$metainfo" || fail "$metainfo does not carry the ID $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
        fail "$metainfo does not launch $id.desktop"
    [ -f "$data/$id.svg" ] || fail "no icon $data/$id.svg"

    # A release that forgets one of them leaves the software centre or the manual behind.
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
    [ "$newest" = "$version" ] || fail "$metainfo: newest release is $newest, the project is $version"
    for page in $program.1 zh_CN/$program.1; do
        grep -q "^\.TH .*\"[A-Za-z]* $version\"" "$data/$page" ||
            fail "$page does not carry version $version"
    done
done
grep -q "^@PACKAGE@ ($version)" "$data/changelog.in" || fail "changelog.in has no entry for $version"

exit $failed
