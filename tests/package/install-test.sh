#!/usr/bin/env bash
# Tests the packages that scripts/package.sh made:
#  - the .deb, in a fresh copy (an overlay) of a clean Debian 12 root that
#    tests/package/debian-root.sh builds once and caches: apt installs it with
#    what it depends on and recommends from the mirror, then in-root-checks.sh
#    runs the tools, reads a manual page and purges the package;
#  - the Windows zip: exactly brimora.exe and README-windows.txt, and its
#    brimora.exe is, byte for byte, the executable the Wine smoke test ran,
#    stripped of debugging sections;
#  - the installed menu entry and metainfo, validated here.
#
# Usage: tests/package/install-test.sh [--exe-sha256 HASH]
#   HASH: SHA-256 of the brimora.exe that was tested (default: that of
#   build/windows/brimora.exe). The packages are taken from build/packages/,
#   named after the release build's project version.
# Needs root (chroot, mount namespace). The first run builds the root (a few
# minutes); packages apt downloads are kept for the next runs.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"

say() { echo "install test: $*"; }
fail() { echo "install test: FAILED: $*" >&2; exit 1; }

exe_sha256=""
case "${1:-}" in
  "") ;;
  --exe-sha256) exe_sha256="${2:-}"; [ -n "$exe_sha256" ] || fail "--exe-sha256 needs a value" ;;
  *) fail "unknown argument '$1'" ;;
esac
[ "$(id -u)" -eq 0 ] || fail "needs root (chroot, mount namespace)"
for tool in unshare chroot mount unzip sha256sum desktop-file-validate appstreamcli x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || fail "'$tool' not found; run scripts/install-deps.sh"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$top/build/release/CMakeCache.txt" 2>/dev/null || true)
[ -n "$version" ] || fail "no release build (build/release/CMakeCache.txt); run scripts/package.sh first"
deb="$top/build/packages/brimora_${version}_$(dpkg --print-architecture).deb"
zip="$top/build/packages/brimora-${version}-windows-x64.zip"
[ -f "$deb" ] && [ -f "$zip" ] || fail "missing $deb or $zip; run scripts/package.sh first"
started=$(date +%s)

# --- the Windows zip ------------------------------------------------------------
listing=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "README-windows.txt brimora.exe " ] || fail "$(basename "$zip") holds: $listing"
if [ -z "$exe_sha256" ]; then
  exe_sha256=$(sha256sum "$top/build/windows/brimora.exe" | cut -d' ' -f1)
fi
zipped=$(unzip -p "$zip" brimora.exe | sha256sum | cut -d' ' -f1)
[ "$zipped" = "$exe_sha256" ] || fail "the zip's brimora.exe ($zipped) is not the tested executable ($exe_sha256)"
unzip -p "$zip" brimora.exe >"$top/build/packages/zipped-brimora.exe"
sections=$(x86_64-w64-mingw32-objdump -h "$top/build/packages/zipped-brimora.exe")
rm -f "$top/build/packages/zipped-brimora.exe"
! grep -q ' \.debug' <<<"$sections" || fail "the zip's brimora.exe carries debugging sections"
unzip -p "$zip" README-windows.txt | grep -q "Brimora $version" || fail "README-windows.txt does not name version $version"
say "$(basename "$zip"): brimora.exe (the tested one, stripped, sha256 ${zipped:0:16}...) and README-windows.txt"

# --- the .deb in a clean Debian 12 ----------------------------------------------------
root=$(timeout 1500 bash "$here/debian-root.sh") || fail "no Debian root (tests/package/debian-root.sh failed)"
debs="$root.debs"
say "Debian root $root ready after $(( $(date +%s) - started )) s"

work=$(mktemp -d /var/tmp/brimora-install.XXXXXX)
logs="$top/build/packages/install-test"
rm -rf "$logs"
cleanup() {
  # on failure, keep what the checks wrote for a look
  if [ "${status:-1}" -ne 0 ] && [ -d "$work/files" ]; then
    mkdir -p "$logs" && cp "$work/files"/*.log "$work/files"/*.err "$work/files"/*.list "$logs"/ 2>/dev/null || true
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir -p "$work/changes" "$work/merged" "$work/files"
cp "$deb" "$work/files/brimora.deb"
cp "$here/in-root-checks.sh" "$here/in-root-menu-entry.sh" "$top/scripts/lib/virtual-display.sh" \
   "$top/tests/support/x11-windows.sh" "$work/files/"
# What the build tree's player renders for the same command, to compare with.
"$top/build/release/brimora-modplay" -o "$work/files/expected-tune.wav" --seconds 2 >/dev/null 2>&1 ||
  fail "build/release/brimora-modplay could not render the comparison"

# In a mount namespace of its own: the root as an overlay whose changes live
# in memory and vanish with the namespace (the cache stays untouched; a plain
# copy where overlays cannot be mounted), /proc, /dev, the shared folder of
# downloaded packages, and the test's files in /tmp.
set +e
timeout -k 10 900 unshare --mount --propagation private -- bash -c '
    set -e
    root=$1 work=$2 debs=$3 version=$4
    m=$work/merged
    mount -t tmpfs -o size=4g,mode=0755 tmpfs "$work/changes"
    mkdir "$work/changes/upper" "$work/changes/work"
    if ! mount -t overlay overlay -o "lowerdir=$root,upperdir=$work/changes/upper,workdir=$work/changes/work" "$m" 2>/dev/null; then
      echo "install test: no overlay here, copying the root" >&2
      cp -a "$root/." "$m/"
    fi
    mount -t proc proc "$m/proc"
    mount --bind /dev "$m/dev"
    mount --bind "$debs" "$m/var/cache/apt/archives"
    mkdir -p "$m/tmp/brimora-test"
    mount --bind "$work/files" "$m/tmp/brimora-test"
    cp /etc/resolv.conf "$m/etc/resolv.conf" 2>/dev/null || true
    exec chroot "$m" /usr/bin/env -i bash /tmp/brimora-test/in-root-checks.sh "$version"
  ' bash "$root" "$work" "$debs" "$version"
status=$?
set -e
[ "$status" -eq 0 ] || fail "the checks in the Debian root failed (status $status; their logs: $logs)"
# The installed menu entry and metainfo, as the desktop and software centres
# read them.
desktop-file-validate "$work/files/installed/org.brimora.Brimora.desktop" ||
  fail "desktop-file-validate refused the installed menu entry"
appstreamcli validate --no-net "$work/files/installed/org.brimora.Brimora.metainfo.xml" ||
  fail "appstreamcli refused the installed metainfo"
say "installed menu entry and metainfo valid"
say "passed in $(( $(date +%s) - started )) s"
