#!/usr/bin/env bash
# Checks the verdict of ./dev test-debian13 (tools/debian13): its exit status must be that
# of ./dev test inside the Debian 13 root, so a failed suite there never reports green. It
# runs a copy of the script from a made-up clone, on a made-up root, with the commands that
# touch the machine (id, debootstrap, unshare, mount, umount, chroot, git) stood in for; the
# stand-in chroot ends as the table says ./dev test inside ended.
#   debian13_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

bin="$work/bin"
mkdir -p "$bin"
stand_in() {  # NAME BODY
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
stand_in id '[ "${1:-}" = -u ] && { echo 0; exit 0; }; exec /usr/bin/id "$@"'
# Makes what the script looks for in a fresh root, or fails as told.
stand_in debootstrap 'target=${@: -2:1}
[ "$DEBOOTSTRAP_CODE" = 0 ] || exit "$DEBOOTSTRAP_CODE"
mkdir -p "$target/etc" "$target/usr/sbin" "$target/proc" "$target/sys" "$target/dev/pts"
echo 13.1 >"$target/etc/debian_version"'
# unshare [options] env ...: the rest runs in this namespace.
stand_in unshare 'while [ $# -gt 0 ] && [ "$1" != env ]; do shift; done; exec "$@"'
# Fails as mount does a bind of a folder that is not there, and the mounts whose arguments
# hold $MOUNT_FAILS, where it is set.
stand_in mount '[ "$1" = --bind ] && [ ! -d "$2" ] && exit 32
[ -n "${MOUNT_FAILS:-}" ] && [[ "$*" == *"$MOUNT_FAILS"* ]] && exit 32; exit 0'
stand_in umount 'exit 0'
stand_in git 'exit 1'
# Records that the suite was started, and with what, then ends as ./dev test did.
stand_in chroot 'printf "%s\n" "$@" >"$CHROOT_LOG"; exit "$INNER_CODE"'

# The clone: the script and what it sources; its mirror is made up too.
clone="$work/clone"
mkdir -p "$clone/tools"
cp "$source_dir/tools/debian13" "$clone/tools/debian13"
cat >"$clone/tools/debian-sources.sh" <<'EOF'
debian_codename() { echo bookworm; }
debian_mirror() { echo "http://mirror.invalid/debian "; }
EOF

# run SCRIPT ROOT INNER DEBOOTSTRAP [ctest arguments]: the script's exit status.
run() {
  local script=$1 root=$2 inner=$3 debootstrap=$4
  shift 4
  rm -f "$work/chroot.log"
  PATH="$bin:$PATH" HDPATCH_DEBIAN13_ROOT="$root" INNER_CODE=$inner \
    DEBOOTSTRAP_CODE=$debootstrap CHROOT_LOG="$work/chroot.log" \
    bash "$script" "$@" >"$work/output" 2>&1 </dev/null
}

# A root made before, as make_root leaves it.
made_root() {
  local root="$work/root"
  rm -rf "$root"
  mkdir -p "$root/etc" "$root/var/cache/hdpatch-build"
  echo 13.1 >"$root/etc/debian_version"
  touch "$root/.hdpatch-root-v1"
  echo "$root"
}

# check WHAT SCRIPT ROOT INNER DEBOOTSTRAP WANT: WANT is the exit status expected, "nonzero",
# or "no suite" (nonzero, and ./dev test never started).
check() {
  local what=$1 script=$2 root=$3 inner=$4 debootstrap=$5 want=$6 status=0 bad=
  run "$script" "$root" "$inner" "$debootstrap" -R skin_tests || status=$?
  case $want in
    "no suite")
      [ $status != 0 ] || bad="it ended with 0"
      [ ! -e "$work/chroot.log" ] || bad="${bad:+$bad; }./dev test ran all the same"
      ;;
    *)
      if [ ! -e "$work/chroot.log" ]; then
        bad="./dev test never ran in the root"
      elif ! grep -qx -- "-R" "$work/chroot.log" || ! grep -qx skin_tests "$work/chroot.log"; then
        bad="./dev test inside did not get the ctest arguments"
      fi
      if [ "$want" = nonzero ]; then
        [ $status != 0 ] || bad="${bad:+$bad; }it ended with 0"
      elif [ $status != "$want" ]; then
        bad="${bad:+$bad; }it ended with $status, not $want"
      fi
      ;;
  esac
  if [ -n "$bad" ]; then
    echo "FAIL: $what: $bad"
    sed 's/^/    /' "$work/output"
    failures=$((failures + 1))
  else
    echo "ok: $what: ended with $status"
  fi
}

script="$clone/tools/debian13"
# ./dev test inside ended with INNER: ./dev test-debian13 ends the same way.
for inner in 0 1 2 130; do
  check "./dev test inside ended with $inner, root made before" "$script" "$(made_root)" \
    "$inner" 0 "$inner"
done
for inner in 0 1; do
  rm -rf "$work/fresh"
  check "./dev test inside ended with $inner, root made now" "$script" "$work/fresh" "$inner" 0 \
    "$inner"
done
rm -rf "$work/fresh"
check "debootstrap failed" "$script" "$work/fresh" 0 1 "no suite"
# Without the root's build tree over build/, the suite would build in the host's own.
root=$(made_root)
rm -rf "$root/var/cache/hdpatch-build"
check "the root's build tree was removed: made again" "$script" "$root" 0 0 0
for mount in "$work/clone" hdpatch-build; do
  export MOUNT_FAILS=$mount
  check "the mount of $(basename "$mount") failed" "$script" "$(made_root)" 0 0 "no suite"
done
unset MOUNT_FAILS

[ $failures = 0 ] || { echo "$failures checks failed"; exit 1; }
echo "all checks passed"
