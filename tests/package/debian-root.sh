#!/usr/bin/env bash
# Makes sure a clean Debian 12 (bookworm) root exists and prints its path: the
# system a user would install the .deb on, with apt pointed at this machine's
# mirror and man-db installed (so that manual pages can be read in it).
#
# The root is built once by debootstrap and cached (default
# /var/cache/brimora/bookworm-clean, override with BRIMORA_DEBIAN_ROOT); later
# runs reuse it. Callers must not change it: they work on a copy or an overlay.
# Packages that apt downloads inside such copies can be kept in the folder
# printed by --debs (<root>.debs), shared by all runs. A lock keeps two runs
# from building the root at the same time. A fresh build takes a few minutes.
#
# Usage: tests/package/debian-root.sh            build if needed, print the root's path
#        tests/package/debian-root.sh --rebuild  throw the cached root away and build anew
# Everything but the path goes to standard error. Needs root (debootstrap, chroot).
set -euo pipefail

# Bump when the recipe below changes, so that cached roots are rebuilt.
recipe_version=1

root="${BRIMORA_DEBIAN_ROOT:-/var/cache/brimora/bookworm-clean}"
suite=bookworm
# man-db reads the pages; everything else comes with the package under test.
packages=(man-db)

say() { echo "debian-root: $*" >&2; }
die() { say "error: $*"; exit 1; }

rebuild=0
case "${1:-}" in
  "") ;;
  --rebuild) rebuild=1 ;;
  *) die "unknown argument '$1' (use --rebuild or nothing)" ;;
esac

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap and chroot); run as root or with sudo"
for tool in debootstrap flock chroot unshare mount; do
  command -v "$tool" >/dev/null || die "'$tool' not found; run scripts/install-deps.sh first"
done

stamp="$root/.brimora-debian-root"
want_stamp="recipe=$recipe_version suite=$suite"
ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want_stamp" ] && [ -x "$root/usr/bin/man" ]; }

mkdir -p "$(dirname "$root")" "$root.debs/partial"
exec 9>"$root.lock"
if ! flock -w 1200 9; then
  die "timed out waiting for the lock $root.lock (another build of the Debian root?)"
fi

if [ "$rebuild" -eq 0 ] && ready; then
  echo "$root"
  exit 0
fi

# The mirror this machine's apt uses (the first Debian archive in its sources).
mirror="${BRIMORA_DEBIAN_MIRROR:-}"
sources=(/etc/apt/sources.list /etc/apt/sources.list.d/*)
if [ -z "$mirror" ]; then
  mirror=$(grep -hoE '^(URIs:|deb)[[:space:]]+[a-z]+://[^[:space:]]+/debian/?([[:space:]]|$)' \
             "${sources[@]}" 2>/dev/null | awk '{print $2}' | head -n1 || true)
fi
mirror="${mirror:-http://deb.debian.org/debian}"
mirror="${mirror%/}"
security=$(grep -hoE '^(URIs:|deb)[[:space:]]+[a-z]+://[^[:space:]]+/debian-security/?([[:space:]]|$)' \
             "${sources[@]}" 2>/dev/null | awk '{print $2}' | head -n1 || true)

work="$root.build"
cleanup() {
  # a failed build leaves no half-made root behind; its mounts die with the namespace
  [ -d "$work" ] && rm -rf --one-file-system "$work"
}
trap cleanup EXIT
rm -rf --one-file-system "$work" "$root"

say "building a clean Debian $suite root in $root (mirror $mirror); this takes a few minutes"
start=$(date +%s)
if ! timeout 900 debootstrap --variant=minbase --components=main "$suite" "$work" "$mirror" \
       >"$root.log" 2>&1; then
  tail -n 30 "$root.log" >&2
  die "debootstrap of $suite from $mirror failed (log: $root.log)"
fi

# apt as on an installed system: the release, its updates and, where this
# machine has it, the security archive.
{
  echo "deb $mirror $suite main"
  echo "deb $mirror $suite-updates main"
  [ -n "$security" ] && echo "deb ${security%/} $suite-security main"
} >"$work/etc/apt/sources.list"
# Minimal images may tell dpkg to leave manual pages out; a user's system does not.
for cfg in "$work"/etc/dpkg/dpkg.cfg.d/*; do
  if [ -f "$cfg" ] && grep -qE '^path-exclude.*/usr/share/(man|doc)' "$cfg"; then rm -f "$cfg"; fi
done

# apt inside the root, in a mount namespace of its own so nothing stays mounted.
if ! timeout 900 unshare --mount --propagation private -- bash -c '
    set -e
    work=$1; shift
    mount -t proc proc "$work/proc"
    mount --bind /dev "$work/dev"
    cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
    export DEBIAN_FRONTEND=noninteractive LC_ALL=C
    chroot "$work" apt-get update -qq
    chroot "$work" apt-get install -y -qq --no-install-recommends "$@"
    chroot "$work" apt-get clean
  ' bash "$work" "${packages[@]}" >>"$root.log" 2>&1; then
  tail -n 30 "$root.log" >&2
  die "installing ${packages[*]} into the $suite root failed (log: $root.log)"
fi
[ -x "$work/usr/bin/man" ] || die "the $suite root has no /usr/bin/man (log: $root.log)"

echo "$want_stamp" >"$work/.brimora-debian-root"
mv "$work" "$root"
trap - EXIT
say "Debian root ready in $(( $(date +%s) - start )) s"
echo "$root"
