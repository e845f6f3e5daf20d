#!/usr/bin/env bash
# Signs the release programs with Authenticode (SHA-256) through osslsigncode, with the
# certificate the environment names:
#   HDPATCH_SIGN_PKCS12         a PKCS#12 file with the key and the chain, and
#   HDPATCH_SIGN_PASSWORD_FILE  a file whose first line is its password;
# or
#   HDPATCH_SIGN_CERT           a PEM certificate chain, leaf first, and
#   HDPATCH_SIGN_KEY            its PEM key (HDPATCH_SIGN_PASSWORD_FILE if the key is encrypted);
# and, optionally,
#   HDPATCH_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service.
# The signing time is SOURCE_DATE_EPOCH, so the same key gives the same bytes again (unless
# a timestamp is added: the service's token carries its own time).
#   sign.sh named                 exits 0 when a certificate is named, 1 when none is
#   sign.sh check                 stops with a message when the named certificate cannot be used
#   sign.sh PROGRAM SIGNED [PROGRAM SIGNED]...
#                                 writes each PROGRAM signed as SIGNED: all of them, or none
set -euo pipefail
export LC_ALL=C

# What the consent prompt shows as the program's name and its link. The project has no
# published home page: the maintainer puts its address here before signing a release.
description=hdpatch
home=https://hdpatch.invalid/

stop() {
  echo "signing: $*" >&2
  exit 1
}

# What the tools said, and the signed copies not yet in place: gone however the script ends.
errors=$(mktemp)
unfinished=()
trap 'rm -f "$errors" "${unfinished[@]}"' EXIT

named() { [ -n "${HDPATCH_SIGN_PKCS12:-}${HDPATCH_SIGN_CERT:-}${HDPATCH_SIGN_KEY:-}" ]; }

readable() {
  [ -f "$2" ] && [ -r "$2" ] || stop "the $1 $2 cannot be read"
}

# Stops with its own message for a certificate that cannot be read, a wrong password and a
# key that does not belong to the certificate.
check() {
  command -v osslsigncode >/dev/null || stop "osslsigncode is not installed"
  if [ -n "${HDPATCH_SIGN_PKCS12:-}" ]; then
    [ -z "${HDPATCH_SIGN_CERT:-}${HDPATCH_SIGN_KEY:-}" ] ||
      stop "name either HDPATCH_SIGN_PKCS12 or HDPATCH_SIGN_CERT with HDPATCH_SIGN_KEY, not both"
    readable "certificate file (HDPATCH_SIGN_PKCS12)" "$HDPATCH_SIGN_PKCS12"
    [ -n "${HDPATCH_SIGN_PASSWORD_FILE:-}" ] ||
      stop "HDPATCH_SIGN_PKCS12 needs HDPATCH_SIGN_PASSWORD_FILE, a file holding its password"
    readable "password file (HDPATCH_SIGN_PASSWORD_FILE)" "$HDPATCH_SIGN_PASSWORD_FILE"
    local legacy
    for legacy in "" -legacy; do
      # shellcheck disable=SC2086
      openssl pkcs12 $legacy -in "$HDPATCH_SIGN_PKCS12" -passin "file:$HDPATCH_SIGN_PASSWORD_FILE" \
        -noout 2>"$errors" && return 0
      # A file made with an older cipher (RC2) reads only with the legacy algorithms.
      grep -qi unsupported "$errors" || break
    done
    grep -qi 'mac verify' "$errors" &&
      stop "wrong password for $HDPATCH_SIGN_PKCS12 (HDPATCH_SIGN_PASSWORD_FILE)"
    stop "the certificate file $HDPATCH_SIGN_PKCS12 cannot be read as PKCS#12: $(head -n 1 "$errors")"
  fi
  [ -n "${HDPATCH_SIGN_CERT:-}" ] && [ -n "${HDPATCH_SIGN_KEY:-}" ] ||
    stop "HDPATCH_SIGN_CERT and HDPATCH_SIGN_KEY go together"
  readable "certificate file (HDPATCH_SIGN_CERT)" "$HDPATCH_SIGN_CERT"
  readable "key file (HDPATCH_SIGN_KEY)" "$HDPATCH_SIGN_KEY"
  local certificate_key key_key pass=(-passin pass:)
  # The first certificate of the chain is the one the key must belong to.
  certificate_key=$(openssl x509 -in "$HDPATCH_SIGN_CERT" -noout -pubkey 2>"$errors") ||
    stop "the certificate file $HDPATCH_SIGN_CERT cannot be read as PEM: $(head -n 1 "$errors")"
  if [ -n "${HDPATCH_SIGN_PASSWORD_FILE:-}" ]; then
    readable "password file (HDPATCH_SIGN_PASSWORD_FILE)" "$HDPATCH_SIGN_PASSWORD_FILE"
    pass=(-passin "file:$HDPATCH_SIGN_PASSWORD_FILE")
  fi
  key_key=$(openssl pkey -in "$HDPATCH_SIGN_KEY" "${pass[@]}" -pubout 2>"$errors") || {
    grep -qi 'bad decrypt\|maybe wrong password' "$errors" &&
      stop "wrong password for the key $HDPATCH_SIGN_KEY (HDPATCH_SIGN_PASSWORD_FILE)"
    stop "the key file $HDPATCH_SIGN_KEY cannot be read as a PEM key: $(head -n 1 "$errors")"
  }
  [ "$certificate_key" = "$key_key" ] ||
    stop "the key $HDPATCH_SIGN_KEY does not belong to the certificate $HDPATCH_SIGN_CERT (the first in it)"
}

sign() {
  [ $(($# % 2)) = 0 ] || stop "give each program with the name of its signed copy"
  check
  [ -n "${SOURCE_DATE_EPOCH:-}" ] || stop "SOURCE_DATE_EPOCH is not set"
  local from=(-certs "${HDPATCH_SIGN_CERT:-}" -key "${HDPATCH_SIGN_KEY:-}")
  [ -n "${HDPATCH_SIGN_PKCS12:-}" ] && from=(-pkcs12 "$HDPATCH_SIGN_PKCS12")
  [ -n "${HDPATCH_SIGN_PASSWORD_FILE:-}" ] && from+=(-readpass "$HDPATCH_SIGN_PASSWORD_FILE")
  local stamp=()
  [ -n "${HDPATCH_SIGN_TIMESTAMP_URL:-}" ] && stamp=(-ts "$HDPATCH_SIGN_TIMESTAMP_URL")
  # Each is signed into a name of its own and takes its place only once all are signed.
  local arguments=("$@") i
  for ((i = 0; i < $#; i += 2)); do
    rm -f "${arguments[i + 1]}"
    unfinished+=("${arguments[i + 1]}.signing")
    osslsigncode sign "${from[@]}" -h sha256 -n "$description" -i "$home" \
      -time "$SOURCE_DATE_EPOCH" "${stamp[@]}" -in "${arguments[i]}" \
      -out "${arguments[i + 1]}.signing" >"$errors" 2>&1 ||
      stop "osslsigncode could not sign ${arguments[i]}:"$'\n'"$(cat "$errors")"
  done
  for ((i = 0; i < $#; i += 2)); do mv "${arguments[i + 1]}.signing" "${arguments[i + 1]}"; done
}

case "${1:-}" in
  named) named ;;
  check) check ;;
  "") echo "usage: sign.sh named | check | PROGRAM SIGNED [PROGRAM SIGNED]..." >&2; exit 2 ;;
  *) sign "$@" ;;
esac
