#!/usr/bin/env bash
# Makes sure a Debian 13 (trixie) root with Wine exists and prints its path.
#
# Debian 12's Wine 8.0 cannot compile the demo's pixel program (its HLSL compiler
# lacks sin/cos, user functions and break), so the Windows build is run with the
# Wine of Debian 13 from a debootstrap'd root of its own. The root is built once
# and cached (default /var/cache/brimora/wine-trixie, override with
# BRIMORA_WINE_ROOT); later runs on the same machine reuse it. A lock keeps two
# runs from building it at the same time. A fresh build takes a few minutes.
#
# Usage: scripts/wine-env.sh            build if needed, print the root's path
#        scripts/wine-env.sh --rebuild  throw the cached root away and build anew
# Everything but the path goes to standard error. Needs root (debootstrap, chroot).
set -euo pipefail

# Bump when the recipe below changes, so that cached roots are rebuilt.
recipe_version=1

root="${BRIMORA_WINE_ROOT:-/var/cache/brimora/wine-trixie}"
suite=trixie
packages=(
  wine wine64
  # wined3d draws Direct3D 11 with OpenGL: Mesa's llvmpipe through GLX on Xvfb
  libgl1 libglx-mesa0 libgl1-mesa-dri
  # XAudio2 needs an audio device; ALSA's null device stands in for a sound card
  libasound2t64
  # window-system libraries that Wine's X11 driver loads at run time
  libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxrender1 libxext6
  libxfixes3 libxxf86vm1 libfreetype6 fonts-wine
)

say() { echo "wine-env: $*" >&2; }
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

stamp="$root/.brimora-wine-env"
want_stamp="recipe=$recipe_version suite=$suite"

# /usr/bin/wine is an absolute symlink (alternatives): test it from inside the root.
has_wine() { chroot "$1" test -x /usr/bin/wine; }
ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want_stamp" ] && has_wine "$root"; }

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
if ! flock -w 1200 9; then
  die "timed out waiting for the lock $root.lock (another build of the Wine root?)"
fi

if [ "$rebuild" -eq 0 ] && ready; then
  echo "$root"
  exit 0
fi

# The mirror this machine's apt uses; trixie lives on the same mirror.
mirror="${BRIMORA_DEBIAN_MIRROR:-}"
if [ -z "$mirror" ]; then
  mirror=$(grep -hoE '^(URIs:|deb)[[:space:]]+[a-z]+://[^[:space:]]+/debian/?([[:space:]]|$)' \
             /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
           awk '{print $2}' | head -n1 || true)
fi
mirror="${mirror:-http://deb.debian.org/debian}"

work="$root.build"
cleanup() {
  # a failed build leaves no half-made root behind; its mounts die with the namespace
  [ -d "$work" ] && rm -rf --one-file-system "$work"
}
trap cleanup EXIT
rm -rf --one-file-system "$work" "$root"

say "building a Debian $suite root with Wine in $root (mirror $mirror); this takes a few minutes"
start=$(date +%s)
if ! timeout 900 debootstrap --variant=minbase --components=main "$suite" "$work" "$mirror" \
       >"$root.log" 2>&1; then
  tail -n 30 "$root.log" >&2
  die "debootstrap of $suite from $mirror failed (log: $root.log)"
fi

# apt inside the root, in a mount namespace of its own so nothing stays mounted.
if ! timeout 1200 unshare --mount --propagation private -- bash -c '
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
  die "installing Wine into the $suite root failed (log: $root.log)"
fi
has_wine "$work" || die "the $suite root has no /usr/bin/wine (log: $root.log)"

echo "$want_stamp" >"$work/.brimora-wine-env"
mv "$work" "$root"
trap - EXIT
say "Wine root ready in $(( $(date +%s) - start )) s"
echo "$root"
