#!/bin/sh
# Draws the collecting animations and the not-saved marker (ImageMagick). Run from this folder.
set -e
frames() {  # name, device drawing
  name=$1; shift
  for i in 0 1 2 3; do
    x=$((40 + i * 16))
    convert -size 128x81 xc:'rgb(22,24,28)' "$@" \
      -fill 'rgb(0,206,180)' -draw "circle $x,70 $((x + 3)),70" /tmp/mg_${name}_$i.png
  done
  convert -delay 30 -loop 0 /tmp/mg_${name}_*.png "$name.gif"
  rm -f /tmp/mg_${name}_*.png
}
frames sensor_lower -fill 'rgb(60,66,77)' -stroke 'rgb(164,177,196)' -draw 'roundrectangle 44,12 84,58 6,6' \
  -draw 'line 64,12 64,4'
frames kovo_lower -fill 'rgb(60,66,77)' -stroke 'rgb(164,177,196)' -draw 'roundrectangle 34,10 94,40 4,4' \
  -draw 'rectangle 58,40 70,58'
frames ostra_lower -fill 'rgb(60,66,77)' -stroke 'rgb(164,177,196)' -draw 'rectangle 30,18 98,56' \
  -fill 'rgb(164,177,196)' -draw 'rectangle 50,12 78,18'
convert -size 31x21 xc:none -fill 'rgb(37,45,186)' -draw 'roundrectangle 0,0 30,20 5,5' \
  -fill white -draw 'rectangle 14,4 16,12' -draw 'rectangle 14,15 16,17' ../patient/three.png
