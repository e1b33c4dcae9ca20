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
source_dir=$(realpath "$(dirname "$0")/..")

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
for needed in libqt6widgets6 liblz4-1 qt6-qpa-plugins qt6-translations-l10n; do
    grep -qx "$needed" <<<"$depends_names" || fail "Depends lacks $needed: $depends"
done
grep -qw qt6-wayland <<<"$(field Recommends)" || fail "Recommends lacks qt6-wayland: $(field Recommends)"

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
    # "Open With" and a terminal pass the file; the entry must take it.
    [[ " $exec_cmd " == *" %f "* ]] || fail "the desktop entry's Exec=$exec_cmd takes no file (%f)"
    sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | grep -qx text/plain \
        || fail "the desktop entry does not open text/plain"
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

# Every translation is finished, and the package carries each compiled.
translations="$root/usr/share/sablewick/translations"
ts_files=("$source_dir"/translations/sablewick_*.ts)
[ -f "${ts_files[0]}" ] || fail "no translations in $source_dir/translations"
for ts in "${ts_files[@]}"; do
    [ -f "$ts" ] || continue
    name=$(basename "$ts" .ts)
    unfinished=$(grep -c 'type="unfinished"' "$ts" || true)
    [ "$unfinished" -eq 0 ] || fail "translations/$name.ts has $unfinished unfinished entries"
    [ -s "$translations/$name.qm" ] || fail "missing usr/share/sablewick/translations/$name.qm"
done

# The documents Debian wants beside every program.
doc="$root/usr/share/doc/sablewick"
man="$root/usr/share/man/man1/sablewick.1.gz"
for f in "$doc/copyright" "$doc/changelog.gz" "$man"; do
    [ -f "$f" ] || fail "missing ${f#"$root"/}"
done
if [ -f "$man" ]; then
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES; do
        zcat "$man" | grep -qx "\.SH \"\\?$section\"\\?" || fail "the manual page has no $section section"
    done
    zcat "$man" | head -n 1 | grep -qF "\"Sablewick $version\"" \
        || fail "the manual page is not the one of version $version"
    warnings=$(zcat "$man" | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
fi
if [ -f "$doc/changelog.gz" ]; then
    zcat "$doc/changelog.gz" | head -n 1 | grep -q "^sablewick ($version) " \
        || fail "the changelog's first entry is not version $version"
fi
if [ -f "$doc/copyright" ]; then
    head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        || fail "the copyright file is not in the machine-readable format"
    # Its licence is word for word the one at the top of the source tree,
    # which is the one the metainfo names.
    licence_text=$(awk '/^$/ { standalone = 0; prev = ""; next }
                        NR > 1 && prev == "" && $0 == "License: Expat" { standalone = 1 }
                        { prev = $0 }
                        standalone && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' \
        "$doc/copyright")
    [ "$licence_text" = "$(sed -n '/^Permission/,$p' "$source_dir/LICENSE")" ] \
        || fail "the copyright file's licence text differs from LICENSE"
fi
head -n 1 "$source_dir/LICENSE" | grep -qx 'MIT License' || fail "LICENSE is not the MIT licence"
if [ -f "$metainfo" ]; then
    grep -q '<project_license>MIT</project_license>' "$metainfo" \
        || fail "the metainfo's project_license is not LICENSE's MIT"
fi

# Debian's own package checker: not one error or warning. As root it says it
# would rather not run, and runs.
if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (scripts/install-deps installs it)"
elif ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1; then
    fail "lintian finds errors or warnings:"
    cat "$scratch/lintian.log" >&2
fi

if [ "$failures" -ne 0 ]; then
    echo "$(basename "$deb"): $failures check(s) failed" >&2
    exit 1
fi
echo "$(basename "$deb"): Version $version, Depends: $depends"
echo "installs: $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
