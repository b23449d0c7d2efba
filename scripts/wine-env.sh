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
# shellcheck source=scripts/lib/debian-root.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/debian-root.sh"

droot_preflight "$@"

stamp="$root/.brimora-wine-env"
want_stamp="recipe=$recipe_version suite=$suite"

# /usr/bin/wine is an absolute symlink (alternatives): test it from inside the root.
has_wine() { chroot "$1" test -x /usr/bin/wine; }
ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want_stamp" ] && has_wine "$root"; }

droot_lock "$root" "Wine root"

if [ "$rebuild" -eq 0 ] && ready; then
  echo "$root"
  exit 0
fi

# The mirror this machine's apt uses; trixie lives on the same mirror.
droot_find_mirror

droot_bootstrap "$root" "$suite" \
  "building a Debian $suite root with Wine in $root (mirror $mirror); this takes a few minutes"

droot_install "$root" "$suite" 1200 Wine "${packages[@]}"
has_wine "$work" || die "the $suite root has no /usr/bin/wine (log: $root.log)"

droot_finish "$root" .brimora-wine-env "$want_stamp" "Wine root"
