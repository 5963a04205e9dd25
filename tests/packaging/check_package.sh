#!/usr/bin/env bash
# check_package.sh <zorvik_<version>_amd64.deb> <build dir>: checks a built package.
#   - `dpkg-deb -c` lists the program, the tools, the data, the menu entry, the icons, the
#     metadata and the manual page (the entry, icons and metadata named by the application id the
#     metadata gives), and no test or benchmark; the control names its dependencies; the programs
#     are stripped and hardened (check_hardening.sh); the menu entry and the metadata pass their
#     validators, AppStream's pedantic notes included;
#   - lintian finds nothing above info (its report is printed);
#   - unpacked with `dpkg-deb -x` into a scratch root that the desktop searches, the program
#     plays the default theme on a private X server: the screenshot (<build dir>/packages/
#     check-screenshot.png) shows the theme, the login item names the unpacked program, no
#     per-user link handler is written, a zorvik: link opened through the package's entry opens
#     the gallery, and SIGTERM ends it with status 0.
# The build dir gives zv-screenshot, which the package does not ship.
set -euo pipefail
deb=$(realpath "$1")
build=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "zorvik_${version}_amd64.deb" ]] || fail "package file named $(basename "$deb")"
[[ $(dpkg-deb -f "$deb" Architecture) == amd64 ]] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libqt6gui6 libqt6quick6 libcurl4 libpixman-1-0 qml6-module-qtquick-controls libegl-mesa0; do
  [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
# The application id: the one metadata file's name, which is also its <id>.
metainfo=$(grep -E '^\./usr/share/metainfo/.+\.metainfo\.xml$' <<<"$listing" || true)
[[ $(wc -l <<<"$metainfo") == 1 && -n $metainfo ]] || fail "the package holds no one metadata file: $metainfo"
id=$(basename "$metainfo" .metainfo.xml)
[[ $id =~ ^[a-z][a-z0-9]*(\.[a-z][a-z0-9_]*){2,}$ ]] || fail "the application id $id is no reverse-DNS name"
for file in ./usr/bin/zorvik ./usr/libexec/zorvik/zv-render ./usr/libexec/zorvik/zv-validate \
  ./usr/libexec/zorvik/zv-field-poster ./usr/libexec/zorvik/zv-sample-package \
  ./usr/share/zorvik/properties.json ./usr/share/zorvik/EngineV2/flow512.rg32float \
  ./usr/share/zorvik/Themes/living_seaside_daisies_v2.zvdesktop/manifest.json \
  ./usr/share/zorvik/Gallery/catalog-fallback.json \
  "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
  "./usr/share/icons/hicolor/scalable/apps/$id.svg" "./usr/share/icons/hicolor/48x48/apps/$id.png" \
  "./usr/share/icons/hicolor/256x256/apps/$id.png" ./usr/share/man/man1/zorvik.1.gz \
  ./usr/share/doc/zorvik/copyright ./usr/share/doc/zorvik/changelog.gz; do
  grep -qxF "$file" <<<"$listing" || fail "dpkg-deb -c does not list $file"
done
if grep -E 'test|bench|fuzz' <<<"$listing" | grep -v '^./usr/share/zorvik/' ; then
  fail "the package holds tests or benchmarks"
fi
grep -qvE '^\./(usr/?|usr/.*)?$' <<<"$listing" && fail "files outside /usr: $(grep -vE '^\./(usr/?|usr/.*)?$' <<<"$listing")"

echo "== lintian"
lintian -I --tag-display-limit 0 "$deb" | tee "$work/lintian" || true
grep -qE '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"

root=$work/root
dpkg-deb -x "$deb" "$root"
for program in "$root"/usr/bin/zorvik "$root"/usr/libexec/zorvik/*; do
  readelf -S "$program" | grep -qE '\.symtab|\.debug_' && fail "not stripped: $program"
done
echo "== hardening"
bash "$(dirname "$0")/check_hardening.sh" "$root"/usr/bin/zorvik "$root"/usr/libexec/zorvik/* || fail "the programs' hardening"
echo "== menu entry and metadata"
grep -qF "<id>$id</id>" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metadata's id is not $id"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/$id.metainfo.xml" | tee "$work/appstream" ||
  fail "appstreamcli validate"
grep -qE '^[EWIP]: ' "$work/appstream" && fail "appstreamcli validate --pedantic has findings"

echo "== playing the default theme from the unpacked package"
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$work/run XDG_DATA_DIRS=$root/usr/share:/usr/share PATH=$root/usr/bin:$PATH
unset ZORVIK_RESOURCES ZORVIK_PROPERTIES WAYLAND_DISPLAY
# What dpkg's trigger does on a real install: the desktop's cache of scheme handlers.
update-desktop-database "$root/usr/share/applications"

Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp +extension RANDR -noreset 5>"$work/display" \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
sleep 1

"$root/usr/bin/zorvik" >"$work/zorvik.log" 2>&1 &
zorvik=$!
sleep "${ZORVIK_CHECK_SECONDS:-10}"
shot=$build/packages/check-screenshot.png
"$build/tools/zv-screenshot" "$shot"
"$root/usr/libexec/zorvik/zv-render" "$root/usr/share/zorvik/Themes/living_seaside_daisies_v2.zvdesktop" \
  1920x1080 0 "$work/still.png" --backend cpu
# The desktop shows the theme: most of the screenshot lies within a few codes of the theme's
# still (the animation moves small parts, and the welcome window of a first run covers less than
# half of it; a bare desktop or a black window is far away everywhere).
python3 - "$shot" "$work/still.png" <<'PY' || fail "the screenshot does not show the default theme"
import struct, sys, zlib

def pixels(path):
    data = open(path, "rb").read()
    pos, chunks, width = 8, [], 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1: row[i] = (row[i] + a) & 255
            elif kind == 2: row[i] = (row[i] + b) & 255
            elif kind == 3: row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        previous = row
    return width, height, channels, rows

w1, h1, c1, shot = pixels(sys.argv[1])
w2, h2, c2, still = pixels(sys.argv[2])
assert (w1, h1) == (w2, h2), ((w1, h1), (w2, h2))
differences = sorted(max(abs(shot[y][x * c1 + k] - still[y][x * c2 + k]) for k in range(3))
                     for y in range(0, h1, 8) for x in range(0, w1, 8))
median = differences[len(differences) // 2]
print(f"screenshot against the theme's still: median difference {median} codes, "
      f"{sum(d > 24 for d in differences) * 100 // len(differences)} % of the samples more than 24 apart")
sys.exit(0 if median <= 12 else 1)
PY

entry=$XDG_CONFIG_HOME/autostart/$id.desktop
grep -qxF "Exec=\"$root/usr/bin/zorvik\"" "$entry" || fail "the login item does not name the unpacked program: $(cat "$entry" 2>&1)"
for handler in "$id.desktop" zorvik.desktop; do
  [[ ! -e $XDG_DATA_HOME/applications/$handler ]] || fail "a per-user link handler was written: $handler"
done
# A link opened the way a browser opens it reaches the running Zorvik through the package's entry.
gio open "zorvik://gallery" || fail "gio open zorvik://gallery"
# xdotool's search ends with an X error when any window goes while it walks the tree: a failed
# search is asked again, and the one that found the gallery is the answer.
gallery=false
for _ in $(seq 60); do xdotool search --name "^Zorvik Gallery$" >/dev/null 2>&1 && { gallery=true; break; }; sleep 0.5; done
$gallery || fail "the link did not open the gallery"
"$build/tools/zv-screenshot" "$build/packages/check-gallery.png"

kill -TERM "$zorvik"
status=0
wait "$zorvik" || status=$?
[[ $status == 0 ]] || fail "zorvik exited with status $status: $(tail -5 "$work/zorvik.log")"
echo "screenshots: $shot $build/packages/check-gallery.png"
if ((failures)); then
  echo "$failures failures" >&2
  exit 1
fi
echo "package: ok"
