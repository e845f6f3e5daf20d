#!/usr/bin/env bash
# Builds both programs from scratch, signs them where a certificate is named (release/sign.sh)
# and packs the release zip, so that anyone who builds the same commit gets the same bytes:
# every time stamp is the last commit's (the SOURCE_DATE_EPOCH convention), and nothing
# depends on the folder, the clock, the time zone or the user's umask. Signed, the programs
# give those bytes back once their signature is taken out.
#   build_release.sh SOURCE_DIR OUTPUT_DIR
# Writes OUTPUT_DIR/hdpatch-VERSION.zip; the programs are built in OUTPUT_DIR/x64 and /x86,
# and signed copies go to OUTPUT_DIR/signed. A release that fails leaves no zip.
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022
source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
output_dir=$(cd "$2" && pwd)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct)
fi
# The linker stamps the programs with it.
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(hdpatch VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' \
  "$source_dir/CMakeLists.txt")

zip="$output_dir/hdpatch-$version.zip"
signed="$output_dir/signed"
rm -rf "$zip" "$signed"
trap '[ $? = 0 ] || rm -rf "$zip" "$signed"' EXIT
sign="$source_dir/release/sign.sh"
if bash "$sign" named; then
  # A certificate that cannot be used stops the release before the build.
  bash "$sign" check
else
  echo "no certificate named (HDPATCH_SIGN_PKCS12 or HDPATCH_SIGN_CERT): the programs are not signed"
fi

for arch in x64 x86; do
  toolchain=mingw-w64-x86_64.cmake
  [ $arch = x86 ] && toolchain=mingw-w64-i686.cmake
  rm -rf "${output_dir:?}/$arch"
  cmake -S "$source_dir" -B "$output_dir/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/$toolchain" -DBUILD_TESTING=OFF \
    >/dev/null
  cmake --build "$output_dir/$arch" --target hdpatch >/dev/null
done

programs=("$output_dir/x64/hdpatch.exe" "$output_dir/x86/hdpatch.exe")
unsigned=()
if bash "$sign" named; then
  mkdir "$signed"
  bash "$sign" "${programs[0]}" "$signed/hdpatch-x64.exe" "${programs[1]}" "$signed/hdpatch-x86.exe"
  unsigned=("${programs[@]}")
  programs=("$signed/hdpatch-x64.exe" "$signed/hdpatch-x86.exe")
fi
bash "$source_dir/release/package.sh" "$version" "${programs[@]}" "$zip" "${unsigned[@]}"
objdump=x86_64-w64-mingw32-objdump
bash "$source_dir/release/check_package.sh" "$zip" "$version" "${programs[@]}" "$objdump" \
  "${unsigned[@]}"
(cd "$output_dir" && sha256sum "$(basename "$zip")" "${programs[@]#"$output_dir/"}" \
  "${unsigned[@]#"$output_dir/"}")
