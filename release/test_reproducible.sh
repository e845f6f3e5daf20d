#!/usr/bin/env bash
# Builds the release twice from copies of the sources in two different folders, at two
# different times, in two time zones and under two umasks, and checks that the zip and both
# programs come out byte for byte the same, stamped with the last commit's time.
#   test_reproducible.sh SOURCE_DIR OBJDUMP
set -euo pipefail
export LC_ALL=C
source_dir=$(cd "$1" && pwd)
objdump=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
export SOURCE_DATE_EPOCH

# The sources as they stand, without the build tree or anything else git ignores.
copy_sources() {
  mkdir -p "$1"
  (cd "$source_dir" && git ls-files -z -co --exclude-standard) |
    (cd "$source_dir" && tar --null -T - -cf -) | (cd "$1" && tar xf -)
}

copy_sources "$work/first/hdpatch"
copy_sources "$work/a/much/longer/folder/for/the/second/build"
(umask 022 && TZ=UTC bash "$work/first/hdpatch/release/build_release.sh" \
  "$work/first/hdpatch" "$work/first/out" >"$work/first.log" 2>&1) ||
  { cat "$work/first.log"; exit 1; }
sleep 2  # a zip's times have a resolution of two seconds
(umask 077 && TZ=Asia/Shanghai bash \
  "$work/a/much/longer/folder/for/the/second/build/release/build_release.sh" \
  "$work/a/much/longer/folder/for/the/second/build" "$work/second" >"$work/second.log" 2>&1) ||
  { cat "$work/second.log"; exit 1; }

status=0
for file in hdpatch-*.zip x64/hdpatch.exe x86/hdpatch.exe; do
  first=$(cd "$work/first/out" && ls $file)
  if cmp "$work/first/out/$first" "$work/second/$first"; then
    echo "same bytes: $first $(sha256sum <"$work/first/out/$first" | cut -d' ' -f1)"
  else
    echo "FAIL: $first differs between the two builds"
    status=1
  fi
done

stamp=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')
for program in x64/hdpatch.exe x86/hdpatch.exe; do
  found=$(TZ=UTC "$objdump" -p "$work/first/out/$program" | sed -n 's/^Time\/Date[[:space:]]*//p')
  if [ "$found" = "$stamp" ]; then
    echo "$program is stamped with the last commit's time, $stamp"
  else
    echo "FAIL: $program is stamped '$found', not the last commit's '$stamp'"
    status=1
  fi
done
exit $status
