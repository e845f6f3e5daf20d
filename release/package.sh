#!/usr/bin/env bash
# Packs the two programs, the user guide and a SHA-256 list into one zip.
#   package.sh VERSION X64_PROGRAM X86_PROGRAM OUTPUT_ZIP
# Names inside stay ASCII: Windows 7's own zip folders garble any other name.
# The same inputs give the same zip, byte for byte: the entries come in a fixed order with
# fixed permissions and the time of SOURCE_DATE_EPOCH (else of the last commit), and without
# the owner or the extra time fields.
set -euo pipefail
# Tool output and sort order as the checks expect them, whatever the caller's locale; zip
# writes local times.
export LC_ALL=C TZ=UTC
version=$1 x64=$2 x86=$3 output=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
folder="hdpatch-$version"
mkdir "$staging/$folder"
cp "$x64" "$staging/$folder/hdpatch-x64.exe"
cp "$x86" "$staging/$folder/hdpatch-x86.exe"
# Notepad on every Windows from 7 on reads UTF-8 with a byte-order mark and CRLF lines.
{
  printf '\xEF\xBB\xBF'
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$here/README.txt"
} >"$staging/$folder/README.txt"
(cd "$staging/$folder" &&
  sha256sum hdpatch-x64.exe hdpatch-x86.exe README.txt | sed 's/$/\r/' >SHA256SUMS.txt)

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}
chmod 755 "$staging/$folder"
chmod 644 "$staging/$folder"/*
touch -d "@$epoch" "$staging/$folder"/* "$staging/$folder"

mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
rm -f "$output"
(cd "$staging" && zip -X -q "$output" "$folder/" "$folder/hdpatch-x64.exe" \
  "$folder/hdpatch-x86.exe" "$folder/README.txt" "$folder/SHA256SUMS.txt")
echo "wrote $output"
