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
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/lib/debian-root.sh
source "$here/../../scripts/lib/debian-root.sh"

droot_preflight "$@"

stamp="$root/.brimora-debian-root"
want_stamp="recipe=$recipe_version suite=$suite"
ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want_stamp" ] && [ -x "$root/usr/bin/man" ]; }

mkdir -p "$root.debs/partial"
droot_lock "$root" "Debian root"

if [ "$rebuild" -eq 0 ] && ready; then
  echo "$root"
  exit 0
fi

droot_find_mirror
mirror="${mirror%/}"
security=$(droot_archive debian-security)

droot_bootstrap "$root" "$suite" \
  "building a clean Debian $suite root in $root (mirror $mirror); this takes a few minutes"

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

droot_install "$root" "$suite" 900 "${packages[*]}" "${packages[@]}"
[ -x "$work/usr/bin/man" ] || die "the $suite root has no /usr/bin/man (log: $root.log)"

droot_finish "$root" .brimora-debian-root "$want_stamp" "Debian root"
