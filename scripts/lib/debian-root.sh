# shellcheck shell=bash
# Shared steps of the scripts that build a cached Debian root with debootstrap
# (scripts/wine-env.sh, tests/package/debian-root.sh). Sourced, not run. The
# sourcing script defines say and die (its own message prefix) and owns the
# recipe: root folder, suite, packages, stamp and the check that the root is
# usable. Functions here set the globals rebuild, mirror, work and start.

# Parses the command line (nothing or --rebuild; sets rebuild) and checks that
# this runs as root with the tools the build needs.
# shellcheck disable=SC2034  # rebuild is read by the sourcing script
droot_preflight() {
  rebuild=0
  case "${1:-}" in
    "") ;;
    --rebuild) rebuild=1 ;;
    *) die "unknown argument '$1' (use --rebuild or nothing)" ;;
  esac

  [ "$(id -u)" -eq 0 ] || die "needs root (debootstrap and chroot); run as root or with sudo"
  local tool
  for tool in debootstrap flock chroot unshare mount; do
    command -v "$tool" >/dev/null || die "'$tool' not found; run scripts/install-deps.sh first"
  done
}

# droot_lock ROOT WHAT: holds ROOT.lock on descriptor 9 until the script ends,
# so that two runs never build the same root at once.
droot_lock() {
  mkdir -p "$(dirname "$1")"
  exec 9>"$1.lock"
  if ! flock -w 1200 9; then
    die "timed out waiting for the lock $1.lock (another build of the $2?)"
  fi
}

# droot_archive NAME: the first archive URI of this machine's apt sources
# whose path ends in /NAME (debian, debian-security), or nothing.
droot_archive() {
  grep -hoE "^(URIs:|deb)[[:space:]]+[a-z]+://[^[:space:]]+/$1/?([[:space:]]|\$)" \
    /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
    awk '{print $2}' | head -n1 || true
}

# Sets mirror: BRIMORA_DEBIAN_MIRROR, else the Debian archive this machine's
# apt uses, else deb.debian.org.
droot_find_mirror() {
  mirror="${BRIMORA_DEBIAN_MIRROR:-}"
  if [ -z "$mirror" ]; then
    mirror=$(droot_archive debian)
  fi
  mirror="${mirror:-http://deb.debian.org/debian}"
}

# droot_bootstrap ROOT SUITE MESSAGE: throws away ROOT and any half-made build,
# then debootstraps a minimal SUITE from $mirror into work=ROOT.build (which a
# failure removes). The log goes to ROOT.log; start is the time it began.
droot_bootstrap() {
  work="$1.build"
  trap droot_cleanup EXIT
  rm -rf --one-file-system "$work" "$1"

  say "$3"
  start=$(date +%s)
  if ! timeout 900 debootstrap --variant=minbase --components=main "$2" "$work" "$mirror" \
         >"$1.log" 2>&1; then
    tail -n 30 "$1.log" >&2
    die "debootstrap of $2 from $mirror failed (log: $1.log)"
  fi
}

droot_cleanup() {
  # a failed build leaves no half-made root behind; its mounts die with the namespace
  [ -d "$work" ] && rm -rf --one-file-system "$work"
}

# droot_install ROOT SUITE SECONDS WHAT PACKAGE...: installs the packages into
# $work with the root's own apt, within SECONDS; on failure says that
# installing WHAT failed.
droot_install() {
  local root=$1 suite=$2 seconds=$3 what=$4
  shift 4
  # apt inside the root, in a mount namespace of its own so nothing stays mounted.
  if ! timeout "$seconds" unshare --mount --propagation private -- bash -c '
      set -e
      work=$1; shift
      mount -t proc proc "$work/proc"
      mount --bind /dev "$work/dev"
      cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
      export DEBIAN_FRONTEND=noninteractive LC_ALL=C
      chroot "$work" apt-get update -qq
      chroot "$work" apt-get install -y -qq --no-install-recommends "$@"
      chroot "$work" apt-get clean
    ' bash "$work" "$@" >>"$root.log" 2>&1; then
    tail -n 30 "$root.log" >&2
    die "installing $what into the $suite root failed (log: $root.log)"
  fi
}

# droot_finish ROOT STAMP_FILE STAMP WHAT: marks $work with the stamp, moves it
# to ROOT and prints ROOT.
droot_finish() {
  echo "$3" >"$work/$2"
  mv "$work" "$1"
  trap - EXIT
  say "$4 ready in $(( $(date +%s) - start )) s"
  echo "$1"
}
