#!/bin/sh
# Draws every picture of the program with ImageMagick 6: the logo, the donate button, the
# picture beside the instructions, the six smileys, the two JPEG banners, the hand cursor
# and the program icon. Run it from anywhere; it writes next to itself.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
IM=${IM:-convert}
bold=/usr/share/wine/fonts/tahomabd.ttf
[ -f "$bold" ] || bold=DejaVu-Sans-Bold
pic=$here/pictures
mkdir -p "$pic" "$here/cursors" "$here/icons"
# Strip dates and other variable chunks so that a re-run gives the same files.
png="-define png:exclude-chunks=date,time -strip"

# Logo, 54 x 43: a processor with pins and a red pulse across it.
$IM -size 54x43 xc:none \
  -fill '#606060' -draw 'rectangle 13,1 16,41 rectangle 21,1 24,41 rectangle 29,1 32,41 rectangle 37,1 40,41' \
  -fill '#2a2a2a' -stroke '#101010' -draw 'roundrectangle 8,6 45,36 4,4' \
  -fill '#3c3c3c' -stroke none -draw 'rectangle 12,10 41,32' \
  -fill none -stroke '#ff2020' -strokewidth 2 \
  -draw 'polyline 1,22 14,22 18,13 23,31 28,9 32,27 35,22 53,22' \
  $png "$pic/logo.png"

# Donate button, 62 x 31.
$IM -size 62x31 xc:none \
  -fill '#f0b000' -stroke '#a06000' -draw 'roundrectangle 1,1 60,29 12,12' \
  -fill '#ffd860' -stroke none -draw 'roundrectangle 4,3 57,13 8,6' \
  -font "$bold" -pointsize 11 -fill '#102a80' -gravity center -annotate +0+1 'Donate' \
  $png "$pic/donate.png"

# Beside the instructions, 79 x 93: a stopwatch.
$IM -size 79x93 xc:none \
  -fill '#808080' -stroke '#404040' -draw 'rectangle 34,3 44,13' -draw 'rectangle 30,1 48,5' \
  -draw 'rectangle 58,16 66,22' \
  -fill '#c0c0c0' -stroke '#404040' -strokewidth 2 -draw 'circle 39,54 39,17' \
  -fill white -stroke '#606060' -strokewidth 1 -draw 'circle 39,54 39,22' \
  -stroke '#404040' -draw 'line 39,24 39,29 line 39,79 39,84 line 9,54 14,54 line 64,54 69,54' \
  -draw 'line 18,33 21,36 line 60,33 57,36 line 18,75 21,72 line 60,75 57,72' \
  -fill '#0000ff' -stroke '#0000ff' -strokewidth 2 -draw 'line 39,54 56,38' \
  -stroke '#ff0000' -draw 'line 39,54 39,30' -fill '#202020' -stroke none -draw 'circle 39,54 39,51' \
  $png "$pic/instructions.png"

# Six smileys, 54 x 43: 0 and 1 are the animation (smiling, winking and grinning).
face() { # output, then drawing commands for the eyes and the mouth
  out=$1; shift
  $IM -size 54x43 xc:none \
    -fill '#ffd800' -stroke '#806000' -strokewidth 1.5 -draw 'circle 27,21 27,2' \
    -fill '#202020' -stroke '#202020' -strokewidth 2 "$@" $png "$out"
}
face "$pic/smile0.png" -draw 'ellipse 20,15 2,3 0,360 ellipse 34,15 2,3 0,360' \
  -fill none -draw 'arc 15,13 39,32 20,160'
face "$pic/smile1.png" -draw 'ellipse 20,15 2,3 0,360' -draw 'line 31,15 37,15' \
  -fill white -draw 'path "M 15,24 Q 27,38 39,24 Z"'
face "$pic/smile2.png" -draw 'ellipse 20,15 2,3 0,360 ellipse 34,15 2,3 0,360' -draw 'line 18,29 36,29'
face "$pic/smile3.png" -draw 'ellipse 20,15 2,3 0,360 ellipse 34,15 2,3 0,360' \
  -fill none -draw 'arc 16,26 38,40 200,340'
face "$pic/smile4.png" -draw 'ellipse 20,14 3,4 0,360 ellipse 34,14 3,4 0,360' -draw 'ellipse 27,29 4,5 0,360'
face "$pic/smile5.png" -draw 'rectangle 13,12 25,18 rectangle 29,12 41,18 line 25,13 29,13' \
  -fill none -draw 'arc 15,13 39,32 20,160'

# Two banners, 468 x 61, as JPEG.
$IM -size 468x61 gradient:'#003090-#0070e0' \
  -fill '#ffffff' -stroke none -font "$bold" -pointsize 22 -gravity west -annotate +14-8 'How fast is your connection?' \
  -fill '#ffe040' -pointsize 13 -annotate +16+16 'Test your bandwidth free - click here!' \
  -fill none -stroke '#ffe040' -strokewidth 3 -draw 'polyline 380,40 400,40 408,16 418,50 428,24 436,40 456,40' \
  -strip -quality 90 "$pic/banner1.jpg"
$IM -size 468x61 gradient:'#8a0000-#e04000' \
  -fill '#ffffff' -stroke none -font "$bold" -pointsize 22 -gravity west -annotate +14-8 'Download speed check' \
  -fill '#ffff80' -pointsize 13 -annotate +16+16 'Is your line as fast as you pay for?  Find out now!' \
  -fill '#ffffff' -stroke '#400000' -draw 'roundrectangle 372,14 454,46 8,8' \
  -fill '#8a0000' -stroke none -pointsize 15 -gravity northwest -annotate +386+22 'GO  >>' \
  -strip -quality 90 "$pic/banner2.jpg"

# The hand cursor, 32 x 32, the finger tip at 6,1.
$IM -size 32x32 xc:none -fill white -stroke black -strokewidth 1 \
  -draw 'path "M 5,3 Q 6,0 8,3 L 8,12 L 9,11 Q 11,10 12,12 L 12,13 Q 14,11 16,13 L 16,14 Q 18,12 20,14 L 20,21 Q 20,26 17,28 L 9,28 Q 7,26 5,23 L 1,17 Q 1,14 4,16 L 5,18 Z"' \
  -stroke black -draw 'line 12,13 12,18 line 16,14 16,18' \
  $png "$here/cursors/HANDCURSOR.png"

# The program icon: the logo's processor and pulse on a rounded blue tile.
for size in 48 256; do
  $IM -size 256x256 xc:none \
    -fill '#1848b0' -draw 'roundrectangle 4,4 251,251 40,40' \
    -fill '#a0a0a0' -draw 'rectangle 70,30 84,226 rectangle 108,30 122,226 rectangle 146,30 160,226 rectangle 184,30 198,226' \
    -fill '#2a2a2a' -stroke '#f0f0f0' -strokewidth 4 -draw 'roundrectangle 48,52 208,204 18,18' \
    -fill none -stroke '#ff3030' -strokewidth 12 \
    -draw 'polyline 14,130 70,130 92,78 118,182 140,62 162,160 178,130 242,130' \
    -resize ${size}x${size} $png "$here/icons/pulsimo-$size.png"
done
