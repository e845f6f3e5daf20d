#!/usr/bin/env bash
# Makes, and takes away again, the folders of the writer's tests that only root can make:
#   special_folders.sh setup|cleanup DIR
# DIR/locked      holds System.dat, but no file can be created, renamed or removed there
#                 (chattr +i; its existing files can still be rewritten);
# DIR/full/game   holds System.dat on a small tmpfs filled to the last byte;
# DIR/link        holds System.dat as a symbolic link to DIR/saves/System.dat;
# DIR/copy-link   the same, to DIR/copy-saves/System.dat, for the write-only mode, which
#                 replaces the link itself;
# DIR/denied      holds System.dat, and neither it nor the folder can be changed (both
#                 chattr +i): no rights at all. A test has it unlocked or locked again by
#                 making DIR/requests/unlock or DIR/requests/lock: a watcher started here
#                 does it and then removes the request. It ends with DIR/requests.
# Cleanup undoes whatever a setup, or a killed run, left, so that DIR can always be removed.
set -u
dir=$2

cleanup() {
  [ -f "$dir/watcher.pid" ] && kill "$(cat "$dir/watcher.pid")" 2>/dev/null
  [ -d "$dir/locked" ] && chattr -i "$dir/locked" 2>/dev/null
  [ -d "$dir/denied" ] && chattr -i "$dir/denied" "$dir/denied/System.dat" 2>/dev/null
  mountpoint -q "$dir/full" 2>/dev/null && umount "$dir/full"
  rm -rf "$dir"
}

watch_requests() {
  while [ -d "$dir/requests" ]; do
    if [ -e "$dir/requests/unlock" ]; then
      chattr -i "$dir/denied" "$dir/denied/System.dat"
      rm -f "$dir/requests/unlock"
    fi
    if [ -e "$dir/requests/lock" ]; then
      chattr +i "$dir/denied/System.dat" "$dir/denied"
      rm -f "$dir/requests/lock"
    fi
    sleep 0.05
  done
}

setup() {
  cleanup
  set -e
  mkdir -p "$dir/locked" "$dir/full"
  printf '0\r\nformer settings\r\n' >"$dir/locked/System.dat"
  chattr +i "$dir/locked"
  # The test writes into the folder only if files really cannot be made there.
  if touch "$dir/locked/probe" 2>/dev/null; then
    echo "chattr +i does not keep files from being created in $dir/locked" >&2
    exit 1
  fi
  mkdir "$dir/denied" "$dir/requests"
  printf '0\r\nformer settings\r\n' >"$dir/denied/System.dat"
  chattr +i "$dir/denied/System.dat" "$dir/denied"
  if printf x >>"$dir/denied/System.dat" 2>/dev/null; then
    echo "chattr +i does not keep $dir/denied/System.dat from being written" >&2
    exit 1
  fi
  # Detached from ctest's output, which would otherwise wait for it.
  watch_requests </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/watcher.pid"
  mkdir "$dir/link" "$dir/saves"
  printf '0\r\nformer settings\r\n' >"$dir/saves/System.dat"
  ln -s ../saves/System.dat "$dir/link/System.dat"
  mkdir "$dir/copy-link" "$dir/copy-saves"
  printf '0\r\nformer settings\r\n' >"$dir/copy-saves/System.dat"
  ln -s ../copy-saves/System.dat "$dir/copy-link/System.dat"
  mount -t tmpfs -o size=256k,nr_inodes=64,mode=0755 tmpfs "$dir/full"
  mkdir "$dir/full/game"
  printf '0\r\nformer settings\r\n' >"$dir/full/game/System.dat"
  # Whole blocks first, then single bytes until nothing more fits.
  dd if=/dev/zero of="$dir/full/filler" bs=4096 2>/dev/null || true
  dd if=/dev/zero of="$dir/full/filler" bs=1 oflag=append conv=notrunc 2>/dev/null || true
  [ "$(df --output=avail "$dir/full" | tail -n 1 | tr -d ' ')" = 0 ]
}

case ${1:-} in
  setup) setup ;;
  cleanup) cleanup ;;
  *) echo "usage: special_folders.sh setup|cleanup DIR" >&2; exit 2 ;;
esac
