#!/usr/bin/env bash
# Builds the release twice from copies of the sources in two different folders, at two
# different times, in two time zones and under two umasks, the first signed with the test
# chain in CHAIN_DIR (release/make_test_chain.sh), the second without a key as anyone rebuilds
# it. Checks that both programs come out byte for byte the same, stamped with the last
# commit's time; that the signed ones, with their signature taken out, are exactly the
# keyless ones, as the signed zip's SHA-256 list says; that the keyless ones signed with the
# same key give the first build's signed programs and zip again; and that the keyless zip is
# the one the first build's unsigned programs make.
#   test_reproducible.sh SOURCE_DIR OBJDUMP CHAIN_DIR
set -euo pipefail
export LC_ALL=C
source_dir=$(cd "$1" && pwd)
objdump=$2
chain=$(cd "$3" && pwd)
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
unset HDPATCH_SIGN_PKCS12 HDPATCH_SIGN_PASSWORD_FILE HDPATCH_SIGN_CERT HDPATCH_SIGN_KEY \
  HDPATCH_SIGN_TIMESTAMP_URL
signing=(HDPATCH_SIGN_PKCS12="$chain/signer.p12" HDPATCH_SIGN_PASSWORD_FILE="$chain/password.txt")
(umask 022 && env TZ=UTC "${signing[@]}" bash "$work/first/hdpatch/release/build_release.sh" \
  "$work/first/hdpatch" "$work/first/out" >"$work/first.log" 2>&1) ||
  { cat "$work/first.log"; exit 1; }
sleep 2  # a zip's times have a resolution of two seconds
(umask 077 && TZ=Asia/Shanghai bash \
  "$work/a/much/longer/folder/for/the/second/build/release/build_release.sh" \
  "$work/a/much/longer/folder/for/the/second/build" "$work/second" >"$work/second.log" 2>&1) ||
  { cat "$work/second.log"; exit 1; }
grep -q "not signed" "$work/second.log" || { echo "FAIL: the keyless build does not say it is unsigned"; exit 1; }

status=0
same() { # WHAT FIRST SECOND
  if cmp "$2" "$3"; then
    echo "same bytes: $1 $(sha256sum <"$2" | cut -d' ' -f1)"
  else
    echo "FAIL: $1 differs"
    status=1
  fi
}
first=$work/first/out second=$work/second
zip=$(cd "$first" && ls hdpatch-*.zip)
folder=${zip%.zip}
mkdir "$work/shipped" "$work/again"
unzip -q "$first/$zip" -d "$work/shipped"
sums=$(tr -d '\r' <"$work/shipped/$folder/SHA256SUMS.txt")
for arch in x64 x86; do
  same "$arch/hdpatch.exe, unsigned, in both builds" "$first/$arch/hdpatch.exe" "$second/$arch/hdpatch.exe"
  shipped=$work/shipped/$folder/hdpatch-$arch.exe
  same "hdpatch-$arch.exe signed in the first build and shipped" "$first/signed/hdpatch-$arch.exe" "$shipped"
  osslsigncode remove-signature -in "$shipped" -out "$work/removed-$arch.exe" >/dev/null
  same "hdpatch-$arch.exe shipped, its signature taken out, and the keyless build's" \
    "$work/removed-$arch.exe" "$second/$arch/hdpatch.exe"
  line="# $(sha256sum <"$second/$arch/hdpatch.exe" | cut -d' ' -f1)  hdpatch-$arch.exe without signature"
  if grep -qxF "$line" <<<"$sums"; then
    echo "the signed zip's list gives the keyless hdpatch-$arch.exe: $line"
  else
    echo "FAIL: the signed zip's list does not give the keyless hdpatch-$arch.exe:"$'\n'"$sums"
    status=1
  fi
done

# The keyless build's programs signed with the same key: the first build's release again.
(umask 077 && env TZ=Asia/Shanghai "${signing[@]}" bash "$source_dir/release/sign.sh" \
  "$second/x64/hdpatch.exe" "$work/again/hdpatch-x64.exe" \
  "$second/x86/hdpatch.exe" "$work/again/hdpatch-x86.exe" &&
  bash "$source_dir/release/package.sh" "${folder#hdpatch-}" "$work/again/hdpatch-x64.exe" \
    "$work/again/hdpatch-x86.exe" "$work/again/$zip" "$second/x64/hdpatch.exe" \
    "$second/x86/hdpatch.exe" >/dev/null)
same "$zip signed from the two builds" "$first/$zip" "$work/again/$zip"
# The first build's unsigned programs, packed as the keyless release packs them.
(umask 022 && TZ=UTC bash "$source_dir/release/package.sh" "${folder#hdpatch-}" \
  "$first/x64/hdpatch.exe" "$first/x86/hdpatch.exe" "$work/again/keyless.zip" >/dev/null)
same "$zip keyless from the two builds" "$work/again/keyless.zip" "$second/$zip"

stamp=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')
for program in x64/hdpatch.exe x86/hdpatch.exe; do
  found=$(TZ=UTC "$objdump" -p "$second/$program" | sed -n 's/^Time\/Date[[:space:]]*//p')
  if [ "$found" = "$stamp" ]; then
    echo "$program is stamped with the last commit's time, $stamp"
  else
    echo "FAIL: $program is stamped '$found', not the last commit's '$stamp'"
    status=1
  fi
done
exit $status
