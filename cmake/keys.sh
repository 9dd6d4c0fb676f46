#!/usr/bin/env bash
# Checks the owner's signing settings before anything is built, so that a
# release is signed whole or not at all, and never waits for a password.
# Usage: keys.sh MINISIGN_KEY SIGNING_CERT SIGNING_KEY [OPENPGP_KEY EPOCH]
# (an empty one: unset); given an OpenPGP key, prints its public key.
set -euo pipefail
minisign=$1 cert=$2 key=$3 openpgp=${4-}
stop() { echo "$*" >&2; exit 1; }
[[ -z $cert && -z $key || -n $cert && -n $key ]] ||
  stop "set both PIDRECORD_SIGNING_CERT and PIDRECORD_SIGNING_KEY, or neither"
for pair in "PIDRECORD_MINISIGN_KEY=$minisign" "PIDRECORD_SIGNING_CERT=$cert" \
  "PIDRECORD_SIGNING_KEY=$key" "PIDRECORD_OPENPGP_KEY=$openpgp"; do
  file=${pair#*=}
  [ -z "$file" ] || [ -f "$file" ] || stop "${pair%%=*}: no file $file"
  [ -z "$file" ] || [ -r "$file" ] || stop "${pair%%=*}: cannot read $file"
done
# Read through redirections, so that no name is taken for an option. A
# minisign secret key begins "Ed", then its KDF, none ("\0\0") for a key
# made with -W and "Sc" for one with a password, then "B2".
if [ -n "$minisign" ]; then
  line=$(sed -n 2p <"$minisign")
  [[ $line != RWRTY0Iy* ]] || stop "$minisign has a password: remove it with minisign -C"
  [[ $line == RWQAAEIy* ]] || stop "PIDRECORD_MINISIGN_KEY $minisign is not a minisign secret key"
fi
[ -z "$key" ] || ! grep -q ENCRYPTED <"$key" ||
  stop "$key has a password: remove it with openssl pkey"
# An OpenPGP key signs the repositories' indices at the release's date, EPOCH.
if [ -n "$openpgp" ]; then
  command -v gpg >/dev/null || stop "gpg not found: it checks PIDRECORD_OPENPGP_KEY"
  home=$(mktemp -d)
  trap 'gpgconf --homedir "$home" --kill all; rm -rf "$home"' EXIT
  gpg --homedir "$home" --batch -q --import <"$openpgp" 2>/dev/null || stop \
    "PIDRECORD_OPENPGP_KEY $openpgp is not an OpenPGP key"
  # Users' apt and dnf refuse what a revoked or expired key signed: a key
  # that is, or will be within a year of today, would strand them. Each key
  # in the file signs the indices.
  while IFS=: read -r validity id expiry; do
    named="PIDRECORD_OPENPGP_KEY $openpgp"
    [ "$validity" != r ] || stop "$named is revoked (key $id): users' apt and" \
      "dnf refuse what it signs"
    [[ -z $expiry || $expiry -gt $(($(date +%s) + 365 * 86400)) ]] || stop \
      "$named $([ "$expiry" -gt "$(date +%s)" ] &&
        echo expires on "$(date -u -d "@$expiry" +%F)" "(key $id)", within a year of today ||
        echo expired on "$(date -u -d "@$expiry" +%F)" "(key $id)"):" \
      "extend its expiry as RELEASING.md says"
    echo | gpg --homedir "$home" --batch -q --pinentry-mode error \
      --faked-system-time "$5!" -u "$id" -s >/dev/null 2>&1 ||
      stop "$named is not an OpenPGP secret key without a password that can" \
        "sign (key $id), made before $(date -u -R -d "@$5")"
  done <<<"$(gpg --homedir "$home" --with-colons --list-keys 2>/dev/null |
    awk -F: '$1 == "pub" { print $2 ":" $5 ":" $7 }')"
  gpg --homedir "$home" --batch --export
fi
[ -n "$cert" ] || exit 0
command -v openssl >/dev/null ||
  stop "openssl not found: it checks that $cert is the certificate of $key"
public=$(openssl x509 -noout -pubkey <"$cert" 2>/dev/null || echo none)
[ "$public" = "$(openssl pkey -pubout -passin pass: <"$key" 2>/dev/null)" ] ||
  stop "PIDRECORD_SIGNING_CERT $cert is not the certificate of" \
    "PIDRECORD_SIGNING_KEY $key: give a certificate and its own key"
