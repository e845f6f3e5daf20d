#!/usr/bin/env bash
# Packs the two programs, the user guide and a SHA-256 list into one zip.
#   package.sh VERSION X64_PROGRAM X86_PROGRAM OUTPUT_ZIP [UNSIGNED_X64 UNSIGNED_X86]
# Signed programs come with the same programs unsigned: the list then also gives the SHA-256
# of each without its signature, on comment lines that sha256sum -c passes over, for anyone
# who rebuilds them without the key.
# Names inside stay ASCII: Windows 7's own zip folders garble any other name.
# The same inputs give the same zip, byte for byte: the entries come in a fixed order with
# fixed permissions and the time of SOURCE_DATE_EPOCH (else of the last commit), and without
# the owner or the extra time fields.
set -euo pipefail
# Tool output and sort order as the checks expect them, whatever the caller's locale; zip
# writes local times.
export LC_ALL=C TZ=UTC
version=$1 x64=$2 x86=$3 output=$4 unsigned_x64=${5:-} unsigned_x86=${6:-}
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
{
  (cd "$staging/$folder" && sha256sum hdpatch-x64.exe hdpatch-x86.exe README.txt)
  if [ -n "$unsigned_x64" ]; then
    echo "# Without the signature (osslsigncode remove-signature), as rebuilt from the source:"
    echo "# $(sha256sum <"$unsigned_x64" | cut -d' ' -f1)  hdpatch-x64.exe without signature"
    echo "# $(sha256sum <"$unsigned_x86" | cut -d' ' -f1)  hdpatch-x86.exe without signature"
  fi
} | sed 's/$/\r/' >"$staging/$folder/SHA256SUMS.txt"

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
