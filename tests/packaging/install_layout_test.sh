#!/usr/bin/env bash
# install_layout_test.sh <build dir> <version> <application id> <hardened: yes|no>: installs the
# build into a scratch DESTDIR with the prefix /usr, checks that the layout holds what a user and
# the desktop need (and no test or benchmark), the menu entry, icon and metadata named by the
# application id, runs the installed `zorvik --version` (the version of the properties it finds in
# the installed data), renders the installed default theme with the installed zv-render without
# any setting (it must match the build tree's frame), validates the desktop entry and the
# AppStream metadata as strictly as the validators go, checks that the manual page names every
# argument and environment variable `zorvik --help` does, and, in a hardened tree (not the
# sanitizers'), that the installed programs carry the hardening (check_hardening.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
id=$3
hardened=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" || {
  cat "$work/install.log" >&2
  exit 1
}
usr=$work/root/usr
theme=share/zorvik/Themes/living_seaside_daisies_v2.zvdesktop

# What the package must hold.
expected=(
  bin/zorvik
  libexec/zorvik/zv-render libexec/zorvik/zv-validate libexec/zorvik/zv-field-poster
  libexec/zorvik/zv-sample-package
  share/zorvik/properties.json share/zorvik/EngineV2/flow512.rg32float
  share/zorvik/Gallery/catalog-fallback.json share/zorvik/Gallery/resource_reference.json
  share/zorvik/Icons/leaf.svg "$theme/manifest.json"
  "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" share/man/man1/zorvik.1.gz
  "share/icons/hicolor/scalable/apps/$id.svg" share/doc/zorvik/copyright share/doc/zorvik/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done
for file in "${expected[@]}"; do [[ -f "$usr/$file" ]] || fail "not installed: $file"; done
# Programs: the application and the four tools, nothing else (no tests, no benchmarks).
programs=$(cd "$usr" && find . -type f -perm -u+x | sed 's|^\./||' | sort | tr '\n' ' ')
[[ $programs == "bin/zorvik libexec/zorvik/zv-field-poster libexec/zorvik/zv-render libexec/zorvik/zv-sample-package libexec/zorvik/zv-validate " ]] ||
  fail "installed programs: $programs"
# The icons are the sizes their folders say.
for size in 16 48 256; do
  dimensions=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); print(*struct.unpack('>II', d[16:24]))" \
    "$usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [[ $dimensions == "$size $size" ]] || fail "icon ${size}x${size} is $dimensions"
done

# Run from the install, without a setting that points anywhere.
unset ZORVIK_RESOURCES ZORVIK_PROPERTIES
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$usr/bin/zorvik" --version) || fail "zorvik --version failed"
[[ $out == "Zorvik $version" ]] || fail "zorvik --version printed '$out', not 'Zorvik $version'"
grep -q "\"CFBundleShortVersionString\" *: *\"$version\"" "$usr/share/zorvik/properties.json" ||
  fail "the installed properties do not carry the version $version"
# The version it printed is the installed properties' own: the program found its data folder.
sed -i "s/\"CFBundleShortVersionString\" *: *\"$version\"/\"CFBundleShortVersionString\" : \"9.8.7\"/" \
  "$usr/share/zorvik/properties.json"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$usr/bin/zorvik" --version)
[[ $out == "Zorvik 9.8.7" ]] || fail "the installed zorvik does not read the installed properties: '$out'"

"$usr/libexec/zorvik/zv-render" "$usr/$theme" 480x270 3.7 "$work/installed.png" --backend cpu ||
  fail "the installed zv-render cannot draw the default theme"
"$build/tools/zv-render" "$build/resources/Themes/living_seaside_daisies_v2.zvdesktop" 480x270 3.7 \
  "$work/built.png" --backend cpu
cmp -s "$work/installed.png" "$work/built.png" || fail "the installed tools draw the default theme differently"

# The menu entry and the metadata pass their validators without a waiver, and AppStream's
# pedantic notes too (what a software centre or a distribution's check could raise).
desktop-file-validate "$usr/share/applications/$id.desktop" || fail "desktop-file-validate"
[[ -z $(desktop-file-validate "$usr/share/applications/$id.desktop") ]] || fail "desktop-file-validate has hints"
appstreamcli validate --pedantic --no-net "$usr/share/metainfo/$id.metainfo.xml" >"$work/appstream" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream")"
grep -qE '^[EWIP]: ' "$work/appstream" && fail "appstreamcli validate --pedantic: $(cat "$work/appstream")"
# The metadata names what the install holds, and the release of this version on the changelog's day.
metainfo=$usr/share/metainfo/$id.metainfo.xml
grep -qF "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata launches no $id.desktop"
grep -qxF "Icon=$id" "$usr/share/applications/$id.desktop" || fail "the menu entry's icon is not $id"
day=$(gzip -dc "$usr/share/doc/zorvik/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -n1)
[[ -n $day ]] && grep -qF "<release version=\"$version\" date=\"$(date -u -d "$day" +%F)\"/>" "$metainfo" ||
  fail "the metadata lists no release $version dated as the changelog's ($day)"

# The manual page says what `zorvik --help` says: every argument and environment variable.
manual=$(gzip -dc "$usr/share/man/man1/zorvik.1.gz" | sed 's/\\-/-/g')
[[ $manual == *"Zorvik $version"* ]] || fail "the manual page does not carry the version"
# It is dated by the release, as the changelog is, not by the build's clock, and lists every exit
# status the program gives.
dated=$(sed -n 's/^\.TH ZORVIK 1 "\([^"]*\)".*/\1/p' <<<"$manual")
[[ -n $day && $dated == "$(date -u -d "$day" +%F)" ]] || fail "the manual page is dated '$dated', not as the changelog ($day)"
statuses=$(awk '/^\.SH /{inside = ($0 == ".SH EXIT STATUS"); next} inside' <<<"$manual")
for status in 0 1 2; do
  grep -qx "\.B $status" <<<"$statuses" || fail "the manual page's EXIT STATUS does not list $status"
done
help=$("$usr/bin/zorvik" --help)
for word in $(grep -oE -- '--[a-z]+|\b[A-Z][A-Z_]{2,}\b' <<<"$help" | sort -u); do
  [[ $manual == *"$word"* ]] || fail "the manual page lacks $word"
done
for word in $(grep -oE -- '--[a-z]+' <<<"$manual" | sort -u); do
  [[ $help == *"$word"* ]] || fail "the manual page names $word, which --help does not"
done

if [[ $hardened == yes ]]; then
  bash "$(dirname "$0")/check_hardening.sh" "$usr/bin/zorvik" "$usr"/libexec/zorvik/* || fail "the programs' hardening"
fi

if ((failures)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "install layout: ok"
