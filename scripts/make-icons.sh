#!/usr/bin/env bash
# Makes the demo's icon from its own picture, into assets/icons/: the first
# frame that brimora-capture draws (1280x720), cut to the 720x720 square that
# holds the set's dark bulb and the spiral beside it, with rounded corners.
#   brimora.svg              the scalable icon (the 512-pixel picture clipped to
#                            a rounded square, for the hicolor theme's scalable/)
#   brimora-<N>.png          N = 16 22 24 32 48 64 128 256 512 (hicolor sizes),
#                            192 (the web app manifest's), 180 (touch icon)
# The packages, the web page and the Linux window (platform/sdl/window_icon.cpp)
# all take theirs from there; commit what this writes.
#
# Usage: bash scripts/make-icons.sh   (builds brimora-capture of the release
# build first; BRIMORA_CAPTURE=path/to/brimora-capture uses that program)
# Needs ImageMagick's convert (scripts/install-deps.sh --test).
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=lib/capture-program.sh
source scripts/lib/capture-program.sh
command -v convert >/dev/null || { echo "make-icons: ImageMagick's convert is missing" >&2; exit 1; }

out=assets/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# The frame at 0 s, drawn without a display, cut to its square.
(unset DISPLAY WAYLAND_DISPLAY; "$capture" --fps 1 --frames 0..0 --out "$work/frame" >/dev/null)
square=$work/square.png
convert "$work/frame/frame_00000.png" -crop 720x720+440+0 +repage "$square"

# PNG files without time stamps or other text, so the same picture gives the
# same bytes.
png_options=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt -define png:color-type=6)

# A rounded square: the picture where the mask is white. The corner radius
# is an eighth of the side.
rounded() {
  local size="$1" target="$2" radius
  radius=$(( size / 8 ))
  convert "$square" -resize "${size}x${size}" \
    \( -size "${size}x${size}" xc:none -fill white \
       -draw "roundrectangle 0,0 $(( size - 1 )),$(( size - 1 )) $radius,$radius" \) \
    -compose DstIn -composite "${png_options[@]}" "$target"
}

for size in 16 22 24 32 48 64 128 180 192 256 512; do
  rounded "$size" "$out/brimora-$size.png"
done

# The scalable icon: the largest picture, clipped to the same rounded square.
# (a JPEG: the clip path makes the corners, and it is a third of the PNG's size)
convert "$square" -resize 512x512 -strip -quality 90 "$work/picture.jpg"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="512" height="512" viewBox="0 0 512 512">'
  echo '  <title>Brimora</title>'
  echo '  <clipPath id="corners"><rect width="512" height="512" rx="64" ry="64"/></clipPath>'
  printf '  <image clip-path="url(#corners)" width="512" height="512" xlink:href="data:image/jpeg;base64,'
  base64 -w0 "$work/picture.jpg"
  echo '"/>'
  echo '</svg>'
} >"$out/brimora.svg"

ls -l "$out"
