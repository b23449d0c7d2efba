#!/usr/bin/env bash
# The checks of the .deb inside a clean Debian 12 root (run by install-test.sh
# through chroot, as root, with the package at /tmp/brimora-test/brimora.deb):
# apt installs it with its dependencies and recommendations; the tools answer,
# render and capture as a user would run them; man shows the pages; the menu
# entry, icons and metainfo are in place and the entry's command starts the
# demo on a virtual display; purging the package leaves no file of it behind.
#
# Usage (inside the root): in-root-checks.sh VERSION
set -euo pipefail

version="$1"
test_dir=/tmp/brimora-test
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin

t0=$(date +%s)
say() { echo "install test: [$(( $(date +%s) - t0 )) s] $*"; }
fail() { echo "install test: FAILED: $*" >&2; exit 1; }

# Every path of the root's own file system, less what apt, dpkg, man-db and
# the logs keep for themselves and this test's folder.
snapshot() {
  find / -xdev \( -path /tmp -o -path /var/tmp -o -path /run -o -path /proc -o -path /dev \
                 -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/cache/apt \
                 -o -path /var/cache/debconf -o -path /var/cache/man -o -path /var/cache/ldconfig \
                 -o -path /var/log/apt -o -path '/var/log/*.log' -o -path /etc/ld.so.cache \) -prune \
       -o -print | LC_ALL=C sort
}

# WIDTHxHEIGHT of a PNG file: its signature, then the IHDR chunk's width and
# height, 4 bytes each, big-endian.
png_size() {
  [ "$(od -An -tx1 -N8 "$1" | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$1 is no PNG file"
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'
}

snapshot >"$test_dir/before-install.list"

say "apt-get install ./brimora.deb"
apt-get update -qq
# (without a sync after every file: the root is thrown away afterwards)
apt-get install -y -q -o Dpkg::Options::=--force-unsafe-io ./tmp/brimora-test/brimora.deb >"$test_dir/apt-install.log" 2>&1 ||
  { tail -n 30 "$test_dir/apt-install.log" >&2; fail "apt-get install of the package failed"; }
for p in brimora mesa-vulkan-drivers; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    fail "$p is not installed after apt-get install (recommended packages are installed by default)"
done
say "installed: $(dpkg-query -W -f='${Package} ${Version}, ${Installed-Size} KiB' brimora)," \
    "$(grep -c '^Setting up ' "$test_dir/apt-install.log") packages set up"

# --- the tools ------------------------------------------------------------------
cd "$test_dir"
out=$(brimora-modplay --version) || fail "brimora-modplay --version ended with status $?"
[[ "$out" == "brimora-modplay $version"* ]] || fail "brimora-modplay --version printed '$out'"
out=$(brimora-capture --version) || fail "brimora-capture --version ended with status $?"
[ "$out" = "brimora-capture $version" ] || fail "brimora-capture --version printed '$out'"
say "--version: $version"

brimora-modplay -o tune.wav --seconds 2 >modplay.log 2>modplay.err || { cat modplay.err >&2; fail "brimora-modplay -o tune.wav --seconds 2 failed"; }
# the same bytes as the build tree's player gave for the same command
cmp -s tune.wav expected-tune.wav || fail "the 2-second render differs from the build's ($(stat -c %s tune.wav) bytes)"
say "2-second render: $(stat -c %s tune.wav) bytes, as in the build tree"

# No display: the capture draws headless, with the recommended software driver.
[ -f /usr/share/vulkan/icd.d/lvp_icd.x86_64.json ] || fail "mesa-vulkan-drivers brought no lavapipe driver"
unset DISPLAY WAYLAND_DISPLAY
brimora-capture --frames 0..0 --out capture 2>capture.err ||
  { tail -n 20 capture.err >&2; fail "brimora-capture --frames 0..0 failed"; }
png=capture/frame_00000.png
[ -f "$png" ] || fail "brimora-capture left no $png"
size=$(png_size "$png")
[ "$size" = "1280x720" ] || fail "$png is $size, not 1280x720"
[ -s capture/music.wav ] || fail "brimora-capture left no music.wav"
say "capture: $png ($size, $(stat -c %s "$png") bytes) and music.wav"

man_text=$(MANPAGER=cat MANWIDTH=80 man brimora-modplay 2>man.err) || { cat man.err >&2; fail "man brimora-modplay failed"; }
grep -qE 'brimora-modplay +- +play' <<<"$man_text" || fail "man brimora-modplay shows no NAME line: $(head -n 5 <<<"$man_text")"
grep -q -- '--timeline' <<<"$man_text" || fail "man brimora-modplay does not describe --timeline"
for page in brimora brimora-capture; do
  man -w "$page" >/dev/null 2>&1 || fail "man finds no page $page"
done
say "man brimora-modplay: $(wc -l <<<"$man_text") lines"

# --- the desktop ------------------------------------------------------------------
# The menu entry, the icons of the hicolor theme and the AppStream metainfo
# are in place (install-test.sh validates the copies left in installed/).
app_id=org.brimora.Brimora
entry=/usr/share/applications/$app_id.desktop
metainfo=/usr/share/metainfo/$app_id.metainfo.xml
[ -f "$entry" ] || fail "no menu entry $entry"
[ -f "$metainfo" ] || fail "no AppStream metainfo $metainfo"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon '$icon' in the hicolor theme"
for size in 16 22 24 32 48 64 128 256 512; do
  png="/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon '$icon' in the hicolor theme"
  [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png")"
done
# What a software centre shows and needs beyond what appstreamcli insists on:
# the content rating and the licence, and a launchable that is the entry
# installed here.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\([^<]*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$(basename "$entry")" ] ||
  fail "the metainfo's launchable is '$launchable', the installed entry $(basename "$entry")"
grep -q '<content_rating type="oars-1\.[01]"' "$metainfo" || fail "the metainfo has no OARS content rating"
grep -q '<project_license>[^<][^<]*</project_license>' "$metainfo" || fail "the metainfo names no licence"
grep -q '<description>' "$metainfo" || fail "the metainfo has no description"
mkdir -p "$test_dir/installed"
cp "$entry" "$metainfo" "$test_dir/installed/"
say "desktop: $entry, $metainfo, icon '$icon' (scalable and 9 sizes)"

# The entry's command, as the menu starts it, on a virtual display
# (in-root-menu-entry.sh, in a network namespace of its own: X servers and
# clients meet on abstract sockets, which a chroot does not separate from
# the host's own displays).
apt-get install -y -q -o Dpkg::Options::=--force-unsafe-io xvfb x11-utils xdotool \
  >"$test_dir/apt-display.log" 2>&1 || { tail -n 20 "$test_dir/apt-display.log" >&2; fail "installing Xvfb failed"; }
unshare --net -- bash "$test_dir/in-root-menu-entry.sh" "$entry" || fail "the menu entry's command failed its check"

# --- removal ----------------------------------------------------------------------
dpkg-query -L brimora | LC_ALL=C sort >"$test_dir/package.list"
snapshot >"$test_dir/installed.list"
apt-get purge -y -q brimora >"$test_dir/apt-purge.log" 2>&1 ||
  { tail -n 20 "$test_dir/apt-purge.log" >&2; fail "apt-get purge brimora failed"; }
if dpkg-query -W -f='${Status}' brimora >/dev/null 2>&1; then
  fail "dpkg still knows brimora after the purge: $(dpkg-query -W -f='${Status}' brimora)"
fi
snapshot >"$test_dir/purged.list"

left=()
while IFS= read -r path; do
  [ "$path" = "/." ] && continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  # a folder that other packages share (/usr/bin, /usr/share/man/man1) stays
  if [ -d "$path" ] && ! [ -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
  left+=("$path")
done <"$test_dir/package.list"
[ "${#left[@]}" -eq 0 ] || fail "purging brimora left its files behind: ${left[*]}"
# nothing new appeared while purging, and no path that the installation
# added (the dependencies' files stay) names brimora
new=$(LC_ALL=C comm -13 "$test_dir/installed.list" "$test_dir/purged.list")
[ -z "$new" ] || fail "purging brimora created: $new"
named=$(LC_ALL=C comm -13 "$test_dir/before-install.list" "$test_dir/purged.list" | grep -i brimora || true)
[ -z "$named" ] || fail "after the purge, paths still name brimora: $named"
say "purge: the package's $(grep -c '' "$test_dir/package.list") paths are gone"
