#!/usr/bin/env bash
# Makes a certificate chain for the signing tests, fresh each time, in DIR: a root, an
# intermediate and a code-signing leaf, with key sizes as public code-signing chains have
# them (so the size of a signed program is what a real certificate gives), and a key of
# nothing's for the mismatch.
#   make_test_chain.sh DIR
# Writes root.pem, signer.p12 (the leaf's key and all three certificates, password in
# password.txt), chain.pem (the three, leaf first) with signer.key, and other.key.
set -euo pipefail
export LC_ALL=C
dir=$1
mkdir -p "$dir"
cd "$dir"

extensions() { printf '%s\n' "$@" >extensions.cnf; }
request() { # NAME BITS SUBJECT
  openssl req -new -newkey "rsa:$2" -nodes -keyout "$1.key" -subj "$3" -out "$1.csr" 2>/dev/null
}
issue() { # NAME ISSUER
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 30 -sha256 -extfile extensions.cnf -out "$1.pem" 2>/dev/null
}

openssl req -x509 -new -newkey rsa:4096 -nodes -keyout root.key -out root.pem -days 30 -sha256 \
  -subj "/C=CN/O=hdpatch test/CN=hdpatch test root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null

request intermediate 4096 "/C=CN/O=hdpatch test/CN=hdpatch test code signing CA"
extensions "basicConstraints=critical,CA:TRUE,pathlen:0" "keyUsage=critical,keyCertSign,cRLSign" \
  "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid"
issue intermediate root

request signer 3072 "/C=CN/ST=Beijing/L=Beijing/O=hdpatch test publisher/CN=hdpatch test publisher"
extensions "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid"
issue signer intermediate

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key 2>/dev/null
cat signer.pem intermediate.pem root.pem >chain.pem
openssl rand -hex 12 >password.txt
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile <(cat intermediate.pem root.pem) \
  -passout file:password.txt -out signer.p12
rm -f ./*.csr extensions.cnf
