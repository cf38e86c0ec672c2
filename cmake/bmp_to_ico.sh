#!/bin/sh
# Converts an uncompressed bottom-up 24-bit BMP into an icon file with that one image (fully opaque).
# Usage: bmp_to_ico.sh IN.bmp OUT.ico
set -eu
in=$1 out=$2
u() { od -A n -t "u$2" -j "$1" -N "$2" "$in" | tr -d ' '; }
[ "$(u 0 2)" = 19778 ] || { echo "$in: not a BMP file" >&2; exit 1; }
offset=$(u 10 4) header=$(u 14 4) width=$(u 18 4) height=$(u 22 4) bits=$(u 28 2) compression=$(u 30 4)
if [ "$header" != 40 ] || [ "$bits" != 24 ] || [ "$compression" != 0 ] || [ "$width" -gt 255 ] || [ "$height" -gt 255 ]; then
  echo "$in: expected an uncompressed 24-bit image of at most 255 x 255 pixels" >&2; exit 1
fi
xor=$(( (width * 3 + 3) / 4 * 4 * height ))
and=$(( (width + 31) / 32 * 4 * height ))
size=$(( 40 + xor + and ))
le() {  # value, bytes
  v=$1 n=$2
  while [ "$n" -gt 0 ]; do printf "\\$(printf %03o $(( v & 255 )))"; v=$(( v >> 8 )); n=$(( n - 1 )); done
}
{
  le 0 2; le 1 2; le 1 2                                      # icon directory: one image
  le "$width" 1; le "$height" 1; le 0 1; le 0 1; le 1 2; le 24 2; le "$size" 4; le 22 4
  le 40 4; le "$width" 4; le $(( height * 2 )) 4; le 1 2; le 24 2; le 0 4; le $(( xor + and )) 4
  le 0 4; le 0 4; le 0 4; le 0 4                              # resolution, colours
  tail -c +$(( offset + 1 )) "$in" | head -c "$xor"          # the image, bottom-up as in the BMP
  head -c "$and" /dev/zero                                    # transparency mask: all opaque
} > "$out.tmp"
mv "$out.tmp" "$out"
