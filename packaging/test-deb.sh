#!/usr/bin/env bash
# Builds Sablewick's Debian package from a configured and built tree into a scratch
# folder, unpacks it into a scratch root and checks what it installs and declares.
# Usage: packaging/test-deb.sh BUILD_DIR VERSION   (CPACK may name the cpack to run)
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR VERSION" >&2
    exit 2
fi
build=$(realpath "$1")
version=$2
app_id=org.sablewick.Sablewick

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! "${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack did not build the package" >&2
    exit 1
fi

deb="$scratch/out/sablewick_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
    echo "FAIL: no $(basename "$deb"); cpack wrote:" >&2
    find "$scratch/out" -maxdepth 1 -name '*.deb' >&2
    exit 1
fi

# What the package declares.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sablewick ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not '$version'"
depends=$(field Depends)
# The names in Depends, one a line, without version constraints or alternatives' bars.
depends_names=$(tr ',|' '\n' <<<"$depends" | sed -E 's/^ *//; s/[ (].*//')
for needed in libqt6widgets6 qt6-qpa-plugins; do
    grep -qx "$needed" <<<"$depends_names" || fail "Depends lacks $needed: $depends"
done

# What it installs.
root="$scratch/root"
dpkg -x "$deb" "$root"

top=$(find "$root" -mindepth 1 -maxdepth 1 -printf '%f\n')
[ "$top" = usr ] || fail "the package installs outside /usr: $(tr "\n" " " <<<"$top")"

exe="$root/usr/bin/sablewick"
if [ -x "$exe" ]; then
    file -b "$exe" | grep -q '^ELF .*executable' || fail "usr/bin/sablewick is no ELF executable: $(file -b "$exe")"
else
    fail "no executable usr/bin/sablewick"
fi

desktop="$root/usr/share/applications/$app_id.desktop"
svg="$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
png="$root/usr/share/icons/hicolor/48x48/apps/$app_id.png"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
for f in "$desktop" "$svg" "$png" "$metainfo"; do
    [ -f "$f" ] || fail "missing ${f#"$root"/}"
done

if [ -f "$desktop" ]; then
    exec_cmd=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$root/usr/bin/${exec_cmd%% *}" ] || fail "the desktop entry's Exec=$exec_cmd is not in usr/bin"
    grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
fi
if [ -f "$svg" ]; then
    file -b "$svg" | grep -q 'SVG' || fail "the scalable icon is no SVG: $(file -b "$svg")"
fi
if [ -f "$png" ]; then
    file -b "$png" | grep -q '^PNG image data, 48 x 48,' || fail "the 48x48 icon is $(file -b "$png")"
fi
if [ -f "$metainfo" ]; then
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
        || fail "the metainfo does not launch $app_id.desktop"
    grep -q "<release version=\"$version\"" "$metainfo" \
        || fail "the metainfo has no release $version"
fi

if [ "$failures" -ne 0 ]; then
    echo "$(basename "$deb"): $failures check(s) failed" >&2
    exit 1
fi
echo "$(basename "$deb"): Version $version, Depends: $depends"
echo "installs: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
