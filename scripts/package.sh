#!/usr/bin/env bash
# Makes the packages of a release in build/packages/:
#   brimora_<version>_<arch>.deb         the release build installed under /usr, with its
#                                        manual pages and documentation, the desktop's
#                                        menu entry, icons and AppStream metainfo (Debian 12)
#   brimora-<version>-windows-x64.zip    brimora.exe (stripped) and README-windows.txt
# Builds what is missing first (release and windows presets). The .deb's
# dependencies are computed by dpkg-shlibdeps; desktop-file-validate and
# appstreamcli check its menu entry and metainfo, lintian the whole, and any
# error fails the script (lintian's other remarks are shown).
#
# Usage: scripts/package.sh [--deb-only | --zip-only]
# Environment: BRIMORA_MAINTAINER ("Name <address>") for the .deb's Maintainer.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

say() { echo "package: $*"; }
die() { echo "package: error: $*" >&2; exit 1; }

make_deb=1 make_zip=1
case "${1:-}" in
  "") ;;
  --deb-only) make_zip=0 ;;
  --zip-only) make_deb=0 ;;
  *) die "unknown argument '$1' (use --deb-only, --zip-only or nothing)" ;;
esac

for tool in cmake dpkg-deb dpkg-shlibdeps lintian strip gzip zip desktop-file-validate appstreamcli \
            x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || die "'$tool' not found; run scripts/install-deps.sh"
done

out="$top/build/packages"
mkdir -p "$out"
jobs=$(nproc)
programs=(brimora brimora-modplay brimora-capture)

# One date for every file in the packages (the last commit's), so that the
# same tree gives the same archives.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}"

# The project's version, as the release build's CMake cache records it.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

if [ "$make_deb" -eq 1 ]; then
  say "release build"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target "${programs[@]}"
  build="$top/build/release"
  version=$(project_version "$build")
  [ -n "$version" ] || die "no project version in $build/CMakeCache.txt"
  arch=$(dpkg --print-architecture)
  deb="$out/brimora_${version}_${arch}.deb"

  # The Debian changelog names the version the package carries.
  changelog="$top/packaging/debian/changelog"
  logged=$(sed -n '1s/^brimora (\([^)]*\)).*/\1/p' "$changelog")
  [ "$logged" = "$version" ] ||
    die "packaging/debian/changelog starts with version '$logged', the project is $version: add an entry"

  # Laid out as Debian's tools expect: the package's files in debian/brimora.
  deb_work="$out/deb-build"
  stage="$deb_work/debian/brimora"
  rm -rf --one-file-system "$deb_work"
  mkdir -p "$stage"
  DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
  for p in "${programs[@]}"; do
    [ -x "$stage/usr/bin/$p" ] || die "cmake --install did not put /usr/bin/$p in place"
  done

  # The desktop's menu entry, the icons and the AppStream metainfo, valid as
  # the desktop and software centres read them, the metainfo naming this
  # release.
  app_id=org.brimora.Brimora
  desktop_entry="$stage/usr/share/applications/$app_id.desktop"
  metainfo="$stage/usr/share/metainfo/$app_id.metainfo.xml"
  for f in "$desktop_entry" "$metainfo" "$stage/usr/share/icons/hicolor/scalable/apps/brimora.svg"; do
    [ -f "$f" ] || die "cmake --install did not put ${f#"$stage"} in place"
  done
  desktop-file-validate "$desktop_entry" || die "desktop-file-validate refused ${desktop_entry#"$stage"}"
  appstreamcli validate --no-net "$metainfo" >"$out/appstream.log" 2>&1 ||
    { cat "$out/appstream.log" >&2; die "appstreamcli validate refused ${metainfo#"$stage"}"; }
  rm -f "$out/appstream.log"
  grep -q "<release version=\"$version\"" "$metainfo" ||
    die "packaging/linux/$app_id.metainfo.xml names no release $version: add one"

  # As Debian's tools leave them: programs stripped of symbols and notes,
  # manual pages and the changelog compressed reproducibly, the copyright.
  for p in "${programs[@]}"; do
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/$p"
  done
  find "$stage/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
  doc="$stage/usr/share/doc/brimora"
  install -m 0644 "$top/packaging/debian/copyright" "$doc/copyright"
  # A native package (the version has no Debian revision): changelog.gz.
  gzip -9n <"$changelog" >"$doc/changelog.gz"
  chmod 0644 "$doc/changelog.gz"

  # Dependencies of the programs, from the shared libraries they link.
  # (dpkg-shlibdeps knows the package's root by its DEBIAN folder)
  mkdir -m 0755 "$stage/DEBIAN"
  printf 'Source: brimora\n\nPackage: brimora\nArchitecture: any\n' >"$deb_work/debian/control"
  binaries=()
  for p in "${programs[@]}"; do binaries+=("-edebian/brimora/usr/bin/$p"); done
  depends=$(cd "$deb_work" && dpkg-shlibdeps -O "${binaries[@]}" 2>"$deb_work/shlibdeps.log") ||
    { cat "$deb_work/shlibdeps.log" >&2; die "dpkg-shlibdeps failed"; }
  sed 's/^/package: /' "$deb_work/shlibdeps.log"
  depends=$(sed -n 's/^shlibs:Depends=//p' <<<"$depends")
  [ -n "$depends" ] || die "dpkg-shlibdeps found no dependency"

  find "$stage" -type d -exec chmod 0755 {} +
  (cd "$stage" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's#^#usr/#' | xargs -d '\n' md5sum) \
    >"$stage/DEBIAN/md5sums"
  installed_kib=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
  maintainer="${BRIMORA_MAINTAINER:-$(sed -n 's/^ -- \(.*>\)  .*/\1/p' "$changelog" | head -n1)}"
  cat >"$stage/DEBIAN/control" <<CONTROL
Package: brimora
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_kib
Depends: $depends
Recommends: mesa-vulkan-drivers, xfonts-base
Section: graphics
Priority: optional
Description: real-time fractal zoom demo with a tracker tune
 Brimora asks for a resolution, opens a window and draws a slowly zooming
 two-layer Mandelbrot fractal, computed for every pixel by a shader
 program, with a scrolling greeting; meanwhile it plays a four-channel
 tracker module of its own, mixed in software.
 .
 brimora-modplay plays the tune, or modules of the classic layouts, aloud
 or into a WAV file; brimora-capture renders the demo offline to PNG
 frames, a WAV file and, with ffmpeg, a video.
 .
 Drawing needs a Vulkan driver: mesa-vulkan-drivers (recommended) draws on
 the processor where there is no graphics card. The resolution prompt is
 drawn with the X core fonts of xfonts-base (recommended).
CONTROL
  chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

  rm -f "$deb"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
  say "$(basename "$deb"): $(stat -c %s "$deb") bytes, installs $installed_kib KiB"
  say "Depends: $depends"
  say "Recommends: mesa-vulkan-drivers, xfonts-base"

  # lintian's verdict: errors fail the package, other remarks are shown.
  set +e
  remarks=$(lintian --fail-on error --display-info "$deb" 2>&1)
  status=$?
  set -e
  remarks=$(grep -v '^running with root privileges' <<<"$remarks" || true)
  if [ -n "$remarks" ]; then printf '%s\n' "$remarks" | sed 's/^/package: lintian: /'; fi
  [ "$status" -eq 0 ] || die "lintian found errors in $(basename "$deb") (status $status)"
  say "lintian: no error"
  rm -rf --one-file-system "$deb_work"
fi

if [ "$make_zip" -eq 1 ]; then
  say "Windows build"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  exe="$top/build/windows/brimora.exe"
  [ -f "$exe" ] || die "no $exe"
  version=$(project_version "$top/build/windows")
  [ -n "$version" ] || die "no project version in build/windows/CMakeCache.txt"
  zipfile="$out/brimora-${version}-windows-x64.zip"

  # The executable exactly as built (stripped by the linker, and as the Wine
  # smoke test ran it), and the text with Windows line ends.
  if x86_64-w64-mingw32-objdump -h "$exe" | grep -q ' \.debug'; then
    die "$exe carries debugging sections: the windows preset's release link strips them"
  fi
  files="$out/zip-root"
  rm -rf "$files" && mkdir -p "$files"
  cp "$exe" "$files/brimora.exe"
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$top/packaging/windows/README-windows.txt" >"$files/README-windows.txt"
  touch -d "@$SOURCE_DATE_EPOCH" "$files"/*
  rm -f "$zipfile"
  (cd "$files" && TZ=UTC zip -q -X -9 "$zipfile" brimora.exe README-windows.txt)
  rm -rf "$files"
  say "$(basename "$zipfile"): $(stat -c %s "$zipfile") bytes"
fi
