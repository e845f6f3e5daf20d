#!/usr/bin/env bash
# Checks a release zip as a user would receive it: exactly the expected files in one folder,
# the two programs as built, for the right processors and as Windows takes them (the
# program-file check), a guide Notepad shows, and a SHA-256 list that matches every other file.
# With the programs unsigned as well, the zip's programs must be signed, give exactly those
# bytes once the signature is taken out, and the list must give their SHA-256 too.
#   check_package.sh ZIP VERSION X64_PROGRAM X86_PROGRAM OBJDUMP [UNSIGNED_X64 UNSIGNED_X86]
set -uo pipefail
# Tool output and sort order as the checks expect them, whatever the caller's locale.
export LC_ALL=C
zip=$1 version=$2 x64=$3 x86=$4 objdump=$5 unsigned_x64=${6:-} unsigned_x86=${7:-}
folder="hdpatch-$version"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

unzip -tq "$zip" >/dev/null || fail "the zip does not read back intact"
expected=$(printf '%s\n' "$folder/" "$folder/README.txt" "$folder/SHA256SUMS.txt" \
  "$folder/hdpatch-x64.exe" "$folder/hdpatch-x86.exe" | sort)
listed=$(unzip -Z1 "$zip" | sort)
[ "$listed" = "$expected" ] || fail "the zip holds"$'\n'"$listed"$'\n'"instead of"$'\n'"$expected"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work" || fail "the zip does not unpack"
dir="$work/$folder"

cmp -s "$dir/hdpatch-x64.exe" "$x64" || fail "hdpatch-x64.exe is not the built $x64"
cmp -s "$dir/hdpatch-x86.exe" "$x86" || fail "hdpatch-x86.exe is not the built $x86"
"$objdump" -f "$dir/hdpatch-x64.exe" 2>/dev/null | grep -q 'file format pei-x86-64' ||
  fail "hdpatch-x64.exe is no x86-64 Windows program"
"$objdump" -f "$dir/hdpatch-x86.exe" 2>/dev/null | grep -q 'file format pei-i386' ||
  fail "hdpatch-x86.exe is no 32-bit x86 Windows program"
# Each imports only KnownDLLs, asks for no elevation and starts on Windows 7. The x86-64
# binutils read both kinds of program file.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for program in hdpatch-x64.exe hdpatch-x86.exe; do
  sh "$here/../tests/check_program_file.sh" "$objdump" "${objdump%objdump}windres" \
    "$dir/$program" >"$work/$program.check" 2>&1 ||
    fail "$program: $(grep -v '^imports\|^manifest:\|^subsystem' "$work/$program.check")"
done

guide="$dir/README.txt"
[ "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no UTF-8 mark"
iconv -f UTF-8 -t UTF-8 "$guide" >/dev/null 2>&1 || fail "README.txt is not UTF-8"
[ "$(grep -c $'\r$' "$guide")" = "$(wc -l <"$guide")" ] || fail "README.txt has lines without CRLF"
for text in "$version" hdpatch-x64.exe hdpatch-x86.exe System.dat 选择目录 加载补丁 还原补丁 \
  "目录正确，可以进行补丁转换" "目录错误，请选择CF截图正确目录" "加载补丁失败，System.dat无法写入" \
  "System.dat正被其他程序占用，请先退出游戏再试" "没有写入该目录的权限" "目录不存在" \
  "System.dat是只读、隐藏或系统文件" "System.dat是一个文件夹" \
  "没有写入该目录的权限，要以管理员身份重试吗？" 属性 数字签名 SHA256SUMS.txt "without signature"; do
  grep -qF "$text" "$guide" || fail "README.txt does not mention $text"
done
grep -q '@VERSION@' "$guide" && fail "README.txt still holds a placeholder"

sums="$dir/SHA256SUMS.txt"
[ "$(tr -d '\r' <"$sums" | grep -v '^#' | awk '{print $2}' | sort | tr '\n' ' ')" = \
  "README.txt hdpatch-x64.exe hdpatch-x86.exe " ] ||
  fail "SHA256SUMS.txt does not list exactly the three other files"
(cd "$dir" && sha256sum --quiet --strict -c SHA256SUMS.txt) ||
  fail "a checksum in SHA256SUMS.txt does not match"

# The lines for the programs without their signature: "# HASH  NAME without signature".
without=$(tr -d '\r' <"$sums" | sed -n 's/^# \([0-9a-f]\{64\}\)  \(.*\) without signature$/\2 \1/p')
if [ -z "$unsigned_x64" ]; then
  [ -z "$without" ] || fail "SHA256SUMS.txt gives hashes without a signature for unsigned programs"
else
  expected=$(printf 'hdpatch-x64.exe %s\nhdpatch-x86.exe %s' \
    "$(sha256sum <"$unsigned_x64" | cut -d' ' -f1)" "$(sha256sum <"$unsigned_x86" | cut -d' ' -f1)")
  [ "$without" = "$expected" ] ||
    fail "SHA256SUMS.txt gives"$'\n'"$without"$'\n'"without signature instead of"$'\n'"$expected"
  for program in x64 x86; do
    unsigned=unsigned_$program
    if osslsigncode remove-signature -in "$dir/hdpatch-$program.exe" -out "$work/$program.exe" \
      >"$work/$program.log" 2>&1; then
      cmp -s "$work/$program.exe" "${!unsigned}" ||
        fail "hdpatch-$program.exe without its signature is not the unsigned ${!unsigned}"
    else
      fail "hdpatch-$program.exe carries no signature: $(head -n 1 "$work/$program.log")"
    fi
  done
fi

if [ $failures -gt 0 ]; then
  echo "$zip: $failures problem(s)"
  exit 1
fi
echo "$zip: layout, programs, guide and checksums as expected"
