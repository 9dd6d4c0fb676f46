# shellcheck shell=bash
# Sourced by the checks that work on a scratch copy of the tree or with
# throwaway keys, which are made here alone.

# copy_tree TO: the tree of the caller's folder as it stands, without its
# builds and its history, into the folder TO.
copy_tree() { tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$1"; }

# throwaway_keys DIR EPOCH [PREFIX]: keys of every kind that the owner's
# settings take, in DIR, each named PREFIX and then: minisign.key and .pub,
# without a password, and locked-minisign.key and .pub, with the password
# pw; code.key and its self-signed code-signing certificate code.pem,
# locked-code.key (code.key with the password pw) and other-code.key (an
# ed25519 key of no certificate); and the OpenPGP signing keys
# openpgp-owner, openpgp-other and openpgp-locked (password pw), each as a
# secret key NAME.key and its public key NAME.pgp, made a day before EPOCH.
throwaway_keys() {
  local dir=$1 epoch=$2 p=${3-} name home
  minisign -G -W -p "$dir/${p}minisign.pub" -s "$dir/${p}minisign.key" >/dev/null
  printf 'pw\npw\n' | minisign -G -p "$dir/${p}locked-minisign.pub" \
    -s "$dir/${p}locked-minisign.key" >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=throwaway \
    -addext extendedKeyUsage=codeSigning -keyout "$dir/${p}code.key" \
    -out "$dir/${p}code.pem" 2>/dev/null
  openssl pkey -in "$dir/${p}code.key" -aes256 -passout pass:pw \
    -out "$dir/${p}locked-code.key"
  openssl genpkey -algorithm ed25519 -out "$dir/${p}other-code.key"
  for name in owner other locked; do
    home=$(mktemp -d)
    gpg --homedir "$home" --batch -q --pinentry-mode loopback --passphrase \
      "$([ $name != locked ] || echo pw)" --faked-system-time "$((epoch - 86400))!" \
      --quick-gen-key "$name <$name@example.org>" ed25519 sign never 2>/dev/null
    gpg --homedir "$home" --batch -q --pinentry-mode loopback --passphrase pw \
      --export-secret-keys >"$dir/${p}openpgp-$name.key"
    gpg --homedir "$home" --batch --export >"$dir/${p}openpgp-$name.pgp"
    gpgconf --homedir "$home" --kill all && rm -rf "$home"
  done
}
