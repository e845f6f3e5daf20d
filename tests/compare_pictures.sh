#!/usr/bin/env bash
# Compares the pictures of the main window that the end-to-end tests took under each system
# locale. Under ja_JP Wine draws the same CJK font as under zh_CN, so the pictures must match
# pixel for pixel. Under en_US it draws the text through a font replacement that places the
# glyphs a little differently: there the pictures may differ inside the button captions only,
# never in the title, the frame, the skin's borders, focus mark or faces, or the box.
#   compare_pictures.sh DIR   (DIR holds zh_CN.bmp, ja_JP.bmp, en_US.bmp, each with .client)
set -uo pipefail
dir=$1
status=0
for name in zh_CN ja_JP en_US; do
  [ -s "$dir/$name.bmp" ] && [ -s "$dir/$name.bmp.client" ] ||
    { echo "FAIL: no picture $dir/$name.bmp"; exit 1; }
done
differing() { compare -metric AE "$@" null: 2>&1 >/dev/null | sed 's/ .*//'; }

same=$(differing "$dir/zh_CN.bmp" "$dir/ja_JP.bmp")
if [ "$same" = 0 ]; then
  echo "ja_JP: the same picture as zh_CN"
else
  echo "FAIL: ja_JP differs from zh_CN in $same pixels"
  status=1
fi

# The three captions, each inside its button's focus mark: left, top, width, height in the
# client area.
captions=("152 16 88 24" "136 64 112 32" "8 64 120 32")
masked() {
  local picture=$1 x y draw=() left top width height
  read -r x y <"$picture.client"
  for caption in "${captions[@]}"; do
    read -r left top width height <<<"$caption"
    draw+=(-draw "rectangle $((x + left + 5)),$((y + top + 5)) $((x + left + width - 6)),$((y + top + height - 6))")
  done
  convert "$picture" -fill magenta "${draw[@]}" "$2"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
masked "$dir/zh_CN.bmp" "$work/zh_CN.png"
masked "$dir/en_US.bmp" "$work/en_US.png"
all=$(differing "$dir/zh_CN.bmp" "$dir/en_US.bmp")
outside=$(differing "$work/zh_CN.png" "$work/en_US.png")
if [ "$outside" = 0 ]; then
  echo "en_US: $all pixels differ from zh_CN, all inside the captions"
else
  echo "FAIL: en_US differs from zh_CN in $outside pixels outside the captions ($all in all)"
  status=1
fi
exit $status
