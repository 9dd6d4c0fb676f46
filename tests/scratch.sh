# shellcheck shell=bash
# Sourced by the checks that work on a scratch copy of the tree or with
# throwaway keys, which are made here alone.

# copy_tree TO: the tree of the caller's folder as it stands, without its
# builds and its history, into the folder TO.
copy_tree() { tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$1"; }

# throwaway_keys DIR [PREFIX]: the signing keys that the owner's settings
# take, in DIR, each named PREFIX and then: minisign.key and .pub, without
# a password, and locked-minisign.key and .pub, with the password pw;
# code.key and its self-signed code-signing certificate code.pem,
# locked-code.key (code.key with the password pw) and other-code.key (an
# ed25519 key of no certificate).
throwaway_keys() {
  local dir=$1 p=${2-}
  minisign -G -W -p "$dir/${p}minisign.pub" -s "$dir/${p}minisign.key" >/dev/null
  printf 'pw\npw\n' | minisign -G -p "$dir/${p}locked-minisign.pub" \
    -s "$dir/${p}locked-minisign.key" >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=throwaway \
    -addext extendedKeyUsage=codeSigning -keyout "$dir/${p}code.key" \
    -out "$dir/${p}code.pem" 2>/dev/null
  openssl pkey -in "$dir/${p}code.key" -aes256 -passout pass:pw \
    -out "$dir/${p}locked-code.key"
  openssl genpkey -algorithm ed25519 -out "$dir/${p}other-code.key"
}

# throwaway_openpgp_keys DIR EPOCH [PREFIX]: the OpenPGP signing keys, in
# DIR, each named PREFIX and then: openpgp-owner, openpgp-other and
# openpgp-locked (password pw), made a day before EPOCH and never expiring,
# openpgp-expiring, made then and expiring 300 days later, openpgp-expired,
# made three days before EPOCH and expired a day before it, and
# openpgp-revoked; each as a secret key NAME.key and its public key
# NAME.pgp.
throwaway_openpgp_keys() {
  local dir=$1 epoch=$2 p=${3-} key name days expiry home
  for key in owner:1:never other:1:never locked:1:never expiring:1:300d \
    expired:3:2d revoked:1:never; do
    IFS=: read -r name days expiry <<<"$key"
    home=$(mktemp -d)
    gpg --homedir "$home" --batch -q --pinentry-mode loopback --passphrase \
      "$([ "$name" != locked ] || echo pw)" --faked-system-time \
      "$((epoch - days * 86400))!" --quick-gen-key "$name <$name@example.org>" \
      ed25519 sign "$expiry" 2>/dev/null
    # The revocation that gpg made with the key, imported.
    [ "$name" != revoked ] || sed 's/^:-----/-----/' "$home"/openpgp-revocs.d/*.rev |
      gpg --homedir "$home" --batch -q --import 2>/dev/null
    gpg --homedir "$home" --batch -q --pinentry-mode loopback --passphrase pw \
      --export-secret-keys >"$dir/${p}openpgp-$name.key"
    gpg --homedir "$home" --batch --export >"$dir/${p}openpgp-$name.pgp"
    gpgconf --homedir "$home" --kill all && rm -rf "$home"
  done
}
