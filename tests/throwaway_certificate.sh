#!/usr/bin/env bash
# Makes a throwaway code-signing certificate for the package tests:
#   tests/throwaway_certificate.sh FOLDER
# FOLDER/authenticode.pfx holds the certificate and its key (PKCS#12),
# locked with the password in FOLDER/password; FOLDER/authenticode.pem is the
# certificate alone, which verifies the signatures. It is valid from 2001, so
# that it covers any SOURCE_DATE_EPOCH a signature is dated.
set -euo pipefail
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
chmod 700 "$folder"
(umask 077 && openssl rand -hex 16 >"$folder/password")
PASSWORD=$(cat "$folder/password") faketime '2001-01-01 00:00:00' \
    openssl req -x509 -newkey rsa:3072 -sha256 -days 36500 -subj '/CN=ravlo test signing' \
    -addext 'keyUsage=critical,digitalSignature' -addext 'extendedKeyUsage=codeSigning' \
    -passout env:PASSWORD -keyout "$folder/key.pem" -out "$folder/authenticode.pem" 2>/dev/null
PASSWORD=$(cat "$folder/password") openssl pkcs12 -export -inkey "$folder/key.pem" \
    -in "$folder/authenticode.pem" -passin env:PASSWORD -passout env:PASSWORD \
    -out "$folder/authenticode.pfx"
rm "$folder/key.pem"
