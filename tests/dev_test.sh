#!/usr/bin/env bash
# Checks ./dev test's decisions and verdict on made-up machines: ./dev is sourced with the
# commands that touch the machine (apt, cmake, ctest, Wine, the display, binfmt_misc)
# replaced by stand-ins, and its own decisions left as they are. A run where a build's
# suite did not run whole where it could have must fail, and so must two one-character slips
# in ./dev that once let such a run pass.
#   dev_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The entries each build has, and those of them that only read the program file.
declare -A ENTRIES=([release]=12 [release-x86]=8) FILE_ENTRIES=([release]=5 [release-x86]=2)

# Runs `./dev test [ctest arguments]` from the copy DEV on a machine of KIND:
#   native    the kernel starts 32-bit programs;
#   emulated  it does not, and qemu-user can be set up;
#   none      it does not, and no emulation can be set up;
# with FAILING entries failing in each run, and each run breaking off RAN_SHORT (0 unless
# set) entries before the end of what it selected, with no error. Prints what it said;
# returns its exit status.
run_dev() {
  local dev=$1 kind=$2 failing=$3
  shift 3
  local root="$work/root"
  rm -rf "$root"
  mkdir -p "$root"
  cp -r "$source_dir/tools" "$source_dir/CMakePresets.json" "$root/"
  cp "$dev" "$root/dev"
  (
    # shellcheck source=/dev/null
    . "$root/dev"
    BINFMT_ENTRY="$work/binfmt-entry"
    rm -f "$BINFMT_ENTRY"
    install_packages() { :; }
    install_locale() { :; }
    find_wine() { WINE=wine WINESERVER=true WINE32=wine32; }
    find_wine
    start_private_display() { :; }
    stop_private_display() { :; }
    make_prefix() { :; }
    qemu_major() { echo 10; }
    install_qemu() {
      [ "$kind" = emulated ] && return 0
      X86_WHY="qemu-user 10 or later could not be installed (have 0)"
      return 1
    }
    register_binfmt() { echo enabled >"$BINFMT_ENTRY"; }
    x86_runs() { [ "$kind" = native ] || [ -e "$BINFMT_ENTRY" ]; }
    wine32() { x86_runs; }
    # 64-bit programs always start; 32-bit ones as the machine allows.
    wine() {
      case "$1" in
        */release-x86/*) x86_runs ;;
      esac
    }
    # Configures and builds a preset by leaving its build directory behind.
    cmake() {
      case "$1" in
        --preset) mkdir -p "$BUILD/$2" && touch "$BUILD/$2/CMakeCache.txt" ;;
        --build) touch "$BUILD/$3/built" ;;
        *) command cmake "$@" ;;
      esac
    }
    # Lists or runs a built preset's entries: all, the file checks (-L file) or those that
    # -R names, one for each alternative (-R 'a|b' selects two).
    ctest() {
      local preset='' list=0 count
      while [ $# -gt 0 ]; do
        case "$1" in
          --preset) preset=$2; shift ;;
          -N) list=1 ;;
          -L) count=${FILE_ENTRIES[$preset]}; shift ;;
          -R) count=$(($(tr -cd '|' <<<"$2" | wc -c) + 1)); shift ;;
        esac
        shift
      done
      [ -f "$BUILD/$preset/built" ] || count=0
      count=${count-${ENTRIES[$preset]}}
      [ $list = 1 ] || count=$((count - ${RAN_SHORT:-0}))
      if [ $list = 1 ]; then
        echo "Total Tests: $count"
      elif [ "$count" = 0 ]; then
        echo "No tests were found!!!"
      else
        local failed=$((failing < count ? failing : count))
        echo "$(((count - failed) * 100 / count))% tests passed, $failed tests failed out of $count"
        [ $failed = 0 ]
      fi
    }
    test_all "$@"
  ) 2>&1
}

# expect pass|fail [-e TEXT] WHAT DEV KIND FAILING [ctest arguments]: the run's status, a
# failure told by the summary (not a run that broke off), and TEXT in what it said.
expect() {
  local want=$1 line=
  shift
  [ "$1" = -e ] && { line=$2; shift 2; }
  local what=$1 output status=0
  shift
  output=$(run_dev "$@") || status=$?
  local got=pass
  [ $status = 0 ] || got=fail
  if [ $got != "$want" ]; then
    echo "FAIL: $what: ./dev test should $want, it did $got"
    printf '%s\n' "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  elif [ $got = fail ] && ! grep -qE '^dev:   [^ ]+: (FAILED|NOT TESTED)' <<<"$output"; then
    echo "FAIL: $what: failed, but not by its summary"
    printf '%s\n' "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  elif [ -n "$line" ] && ! grep -qF -- "$line" <<<"$output"; then
    echo "FAIL: $what: no line \"$line\" in"
    printf '%s\n' "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $what: ${got}ed${line:+: $line}"
  fi
}

dev="$source_dir/dev"
expect pass -e "release-x86: native, 8 of 8 ctest entries passed" \
  "the kernel starts 32-bit programs" "$dev" native 0
expect pass -e "release: native, 12 of 12 ctest entries passed" \
  "the 64-bit build" "$dev" native 0
expect pass -e "release-x86: emulated, 8 of 8 ctest entries passed" \
  "qemu-user runs them" "$dev" emulated 0
expect pass -e "release-x86: file checks only, 2 of 2 ctest entries passed; the other entries cannot run here: qemu-user 10" \
  "nothing can run them" "$dev" none 0
expect fail -e "release: FAILED: native, 11 of 12 ctest entries passed: 1 failed" \
  "an entry fails" "$dev" native 1
expect fail -e "release-x86: FAILED: file checks only, 1 of 2 ctest entries passed" \
  "an entry fails, only file checks possible" "$dev" none 1
expect pass -e "release-x86: native, 1 of 1 ctest entries passed (filtered by ctest arguments: -R skin_tests; 8 entries in all)" \
  "a filtered run" "$dev" native 0 -R skin_tests
RAN_SHORT=1 expect fail -e "release-x86: FAILED: native, 1 of 1 ctest entries passed (filtered by ctest arguments: -R skin_tests|patch_tests; 8 entries in all): only 1 of the 2 entries selected ran" \
  "a filtered run that broke off" "$dev" native 0 -R 'skin_tests|patch_tests'

# Each slip once: every place where ./dev decides whether 32-bit programs run ("!=" for
# "="), and the list of builds read as its first element alone.
mutant() {  # NAME SED-SCRIPT
  sed "$2" "$dev" >"$work/$1"
  if cmp -s "$dev" "$work/$1"; then
    echo "FAIL: the slip $1 is nowhere in ./dev any more: this check needs updating"
    failures=$((failures + 1))
    return 1
  fi
}
slips=0
while IFS=: read -r number _; do
  mutant "x86-decision-line-$number" "${number}s/\"\$X86_MODE\" != none/\"\$X86_MODE\" = none/" &&
    expect fail -e "release-x86: FAILED: file checks only, 2 of 2 ctest entries passed: its programs start here" \
      "\"\$X86_MODE\" = none on line $number, kernel starts them" \
      "$work/x86-decision-line-$number" native 0 &&
    expect fail -e "release-x86: FAILED: file checks only, 2 of 2 ctest entries passed: its programs start here" \
      "\"\$X86_MODE\" = none on line $number, qemu-user runs them" \
      "$work/x86-decision-line-$number" emulated 0
  slips=$((slips + 1))
done < <(grep -n '"$X86_MODE" != none' "$dev")
[ $slips -gt 0 ] || { echo "FAIL: no decision on \"\$X86_MODE\" != none found in ./dev"; failures=$((failures + 1)); }
mutant presets 's/"${PRESETS\[@\]}"/"${PRESETS}"/g' &&
  expect fail -e "release-x86: NOT TESTED" '"${PRESETS}" for "${PRESETS[@]}"' "$work/presets" native 0
while IFS=: read -r number _; do
  mutant "presets-line-$number" "${number}s/\"\${PRESETS\[@\]}\"/\"\${PRESETS}\"/" &&
    expect fail "\"\${PRESETS}\" for \"\${PRESETS[@]}\" on line $number alone" \
      "$work/presets-line-$number" native 0
done < <(grep -n '"${PRESETS\[@\]}"' "$dev")

[ $failures = 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
