# shellcheck shell=bash
# Reads the machine's own Debian source entry, so that no mirror address is written into
# the project: sourced by ./dev (the backports suite) and tools/debian13 (a Debian 13 root).

debian_codename() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

# The first deb822 stanza whose Suites hold the release SUITE itself.
debian_stanza() {
  local file stanza
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    stanza=$(awk -v suite="$1" '
      BEGIN { RS = ""; FS = "\n" }
      { for (i = 1; i <= NF; i++) if ($i ~ "^Suites:" && (" " $i " ") ~ (" " suite " ")) { print; exit } }
    ' "$file")
    [ -n "$stanza" ] && { printf '%s\n' "$stanza"; return 0; }
  done
  return 1
}

# The first one-line entry for SUITE: deb [options] URI SUITE COMPONENTS...
debian_line() {
  grep -hE "^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+$1[[:space:]]" \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1 | grep .
}

# The mirror and its key, as "URI KEYRING" (KEYRING empty when the entry names none).
debian_mirror() {
  local stanza line uri key=
  if stanza=$(debian_stanza "$1"); then
    uri=$(printf '%s\n' "$stanza" | sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p')
    key=$(printf '%s\n' "$stanza" | sed -n 's/^Signed-By:[[:space:]]*\(\/[^[:space:]]*\).*/\1/p')
  elif line=$(debian_line "$1"); then
    key=$(printf '%s\n' "$line" | sed -n 's/.*signed-by=\([^][:space:]]*\).*/\1/p')
    uri=$(printf '%s\n' "$line" | sed 's/^deb[[:space:]]*\(\[[^]]*\][[:space:]]*\)\?//' | cut -d' ' -f1)
  fi
  [ -n "${uri:-}" ] || return 1
  printf '%s %s\n' "$uri" "$key"
}
