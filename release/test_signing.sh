#!/usr/bin/env bash
# Signing with a certificate chain made fresh for the test (make_test_chain.sh): a root, an
# intermediate and a code-signing leaf, never kept beyond the run.
#   test_signing.sh setup DIR PROGRAM [X86_PROGRAM]
#       makes the chain in DIR/chain and signs PROGRAM as DIR/hdpatch.exe (X86_PROGRAM as
#       DIR/hdpatch-x86.exe) with release/sign.sh, for the tests that start them
#   test_signing.sh cleanup DIR
#   test_signing.sh program DIR PROGRAM OBJDUMP
#       DIR/hdpatch.exe verifies with the chain's root and no other, is under 100 KiB, is
#       PROGRAM again once its signature is taken out, is signed to the same bytes again from
#       the PEM files, and still passes the program-file check
#   test_signing.sh release DIR VERSION X64_PROGRAM X86_PROGRAM OBJDUMP
#       a certificate that cannot be used stops ./dev release's build with its own message and
#       leaves no zip; a signing that fails half-way leaves no signed program; a zip of signed
#       programs lists them as shipped and without their signature, and its check bites
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mode=$1 dir=$2
shift 2
# The signing time the setup used, so that a commit made while the tests run changes nothing.
if [ "$mode" != setup ] && [ -f "$dir/epoch" ]; then
  SOURCE_DATE_EPOCH=$(cat "$dir/epoch")
fi
: "${SOURCE_DATE_EPOCH:=$(git -C "$here" log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH
# Only what each case names.
unset HDPATCH_SIGN_PKCS12 HDPATCH_SIGN_PASSWORD_FILE HDPATCH_SIGN_CERT HDPATCH_SIGN_KEY \
  HDPATCH_SIGN_TIMESTAMP_URL

chain=$dir/chain
with_pkcs12() {
  HDPATCH_SIGN_PKCS12=$chain/signer.p12 HDPATCH_SIGN_PASSWORD_FILE=$chain/password.txt "$@"
}
with_pem() { HDPATCH_SIGN_CERT=$chain/chain.pem HDPATCH_SIGN_KEY=$chain/signer.key "$@"; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
finish() {
  [ $failures = 0 ] || { echo "$failures problem(s)"; exit 1; }
}

setup() {
  local program=$1 x86=${2:-}
  rm -rf "$dir"
  bash "$here/make_test_chain.sh" "$chain"
  echo "$SOURCE_DATE_EPOCH" >"$dir/epoch"
  local pairs=("$program" "$dir/hdpatch.exe")
  [ -n "$x86" ] && pairs+=("$x86" "$dir/hdpatch-x86.exe")
  with_pkcs12 bash "$here/sign.sh" "${pairs[@]}"
  echo "signed ${pairs[*]} with a fresh chain in $chain"
}

program() {
  local unsigned=$1 objdump=$2 signed=$dir/hdpatch.exe
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if osslsigncode verify -CAfile "$chain/root.pem" -in "$signed" >"$work/verify.log" 2>&1; then
    echo "verifies with the test root: $(grep -m1 'Signing time' "$work/verify.log" | tr -d '\t')"
  else
    fail "does not verify with the test root:"$'\n'"$(cat "$work/verify.log")"
  fi
  # The verification bites: a root of another key is not trusted.
  openssl req -x509 -new -key "$chain/other.key" -subj "/CN=hdpatch test root" -days 1 \
    -out "$work/stranger.pem" 2>/dev/null
  osslsigncode verify -CAfile "$work/stranger.pem" -in "$signed" >/dev/null 2>&1 &&
    fail "verifies with a root that did not issue its chain"

  local size
  size=$(stat -c %s "$signed")
  if [ "$size" -lt 102400 ]; then
    echo "signed with three certificates: $size bytes, under 100 KiB ($(stat -c %s "$unsigned") unsigned)"
  else
    fail "signed, it is $size bytes, not under 100 KiB"
  fi

  osslsigncode remove-signature -in "$signed" -out "$work/removed.exe" >/dev/null 2>&1 ||
    fail "its signature cannot be taken out"
  cmp "$work/removed.exe" "$unsigned" ||
    fail "without its signature it is not the unsigned program"

  with_pem bash "$here/sign.sh" "$unsigned" "$work/again.exe"
  cmp "$work/again.exe" "$signed" || fail "signed again, from the PEM files, it differs"

  sh "$here/../tests/check_program_file.sh" "$objdump" "${objdump%objdump}windres" "$signed" ||
    fail "signed, it fails the program-file check"
  finish
}

# ./dev release's build with a certificate that must stop it: EXPECTED is its message.
refused_release() {
  local name=$1 expected=$2 output=$dir/release-$1
  shift 2
  rm -rf "$output" && mkdir -p "$output/signed"
  # A zip and a signed program of an earlier release must not outlive the failed one.
  echo earlier >"$output/hdpatch-$version.zip"
  echo earlier >"$output/signed/hdpatch-x64.exe"
  if env "$@" bash "$here/build_release.sh" "$here/.." "$output" >"$output.log" 2>&1; then
    fail "$name: the release was built"
  elif ! grep -qF "$expected" "$output.log"; then
    fail "$name: the release stopped without saying '$expected':"$'\n'"$(cat "$output.log")"
  else
    echo "$name: stopped: $(grep -F "$expected" "$output.log")"
  fi
  [ -e "$output/hdpatch-$version.zip" ] && fail "$name: a zip is left"
  [ -e "$output/signed" ] && fail "$name: signed programs are left"
  [ -e "$output/x64" ] && fail "$name: it built before it stopped"
  return 0
}

release() {
  version=$1
  local x64=$2 x86=$3 objdump=$4
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  printf 'not the password\n' >"$work/wrong.txt"
  printf 'not a certificate\n' >"$work/broken.p12"
  refused_release wrong_password "wrong password for $chain/signer.p12" \
    HDPATCH_SIGN_PKCS12="$chain/signer.p12" HDPATCH_SIGN_PASSWORD_FILE="$work/wrong.txt"
  refused_release mismatched_key "the key $chain/other.key does not belong to the certificate" \
    HDPATCH_SIGN_CERT="$chain/chain.pem" HDPATCH_SIGN_KEY="$chain/other.key"
  refused_release unreadable_certificate "$work/broken.p12 cannot be read as PKCS#12" \
    HDPATCH_SIGN_PKCS12="$work/broken.p12" HDPATCH_SIGN_PASSWORD_FILE="$chain/password.txt"
  refused_release missing_certificate "$work/none.pem cannot be read" \
    HDPATCH_SIGN_CERT="$work/none.pem" HDPATCH_SIGN_KEY="$chain/signer.key"

  # osslsigncode failing on the second program: the first one's signed copy is not left.
  mkdir "$work/bin"
  printf '#!/bin/sh\ncase "$*" in *hdpatch-x86*) echo "stood-in failure" >&2; exit 1 ;; esac\nexec %s "$@"\n' \
    "$(command -v osslsigncode)" >"$work/bin/osslsigncode"
  chmod +x "$work/bin/osslsigncode"
  if PATH="$work/bin:$PATH" with_pkcs12 bash "$here/sign.sh" "$x64" "$work/hdpatch-x64.exe" \
    "$x86" "$work/hdpatch-x86.exe" >"$work/half.log" 2>&1; then
    fail "a signing that failed on the second program succeeded"
  else
    grep -q "stood-in failure" "$work/half.log" || fail "the failure of osslsigncode is not shown"
    local left
    left=$(cd "$work" && ls hdpatch-x* 2>/dev/null || true)
    [ -z "$left" ] || fail "a signing that failed half-way left $left"
    [ -z "$left" ] && echo "a signing that fails on the second program leaves no signed program"
  fi

  # The zip of signed programs, and its check with a wrong line or an unsigned program.
  local signed=("$dir/hdpatch.exe" "$dir/hdpatch-x86.exe")
  bash "$here/package.sh" "$version" "${signed[@]}" "$work/signed.zip" "$x64" "$x86" >/dev/null
  bash "$here/check_package.sh" "$work/signed.zip" "$version" "${signed[@]}" "$objdump" "$x64" \
    "$x86" || fail "the zip of signed programs is refused"
  unzip -p "$work/signed.zip" "hdpatch-$version/SHA256SUMS.txt" | tr -d '\r'
  # Each bad zip: its name, the x64 program packed, the unsigned programs its list gives.
  local bad packed listed
  while read -r bad packed listed; do
    # shellcheck disable=SC2086
    bash "$here/package.sh" "$version" "$packed" "${signed[1]}" "$work/$bad.zip" $listed >/dev/null
    if bash "$here/check_package.sh" "$work/$bad.zip" "$version" "$packed" "${signed[1]}" \
      "$objdump" "$x64" "$x86" >"$work/$bad.log" 2>&1; then
      fail "the check took the $bad zip"
    else
      echo "refused the $bad zip: $(grep FAIL "$work/$bad.log" | head -n 1)"
    fi
  done <<CASES
unlisted ${signed[0]}
unsigned $x64 $x64 $x86
swapped ${signed[0]} $x86 $x64
CASES
  finish
}

case $mode in
  setup) setup "$@" ;;
  cleanup) rm -rf "$dir" ;;
  program) program "$@" ;;
  release) release "$@" ;;
  *) echo "usage: test_signing.sh setup|cleanup|program|release DIR ..." >&2; exit 2 ;;
esac
