#!/usr/bin/env bash
# What release.sh runs in a chroot, on the export at /in/pidrecord, beside
# which ../own holds what this job alone is given:
# - workflow BUILD: the workflow of BUILD, a row's cpu (the preset linux)
#   or windows, with the cmake options in
#   ../own/cmake if there (a rebuild's runs no tests of the release
#   machinery, which the release ran), then its .buildinfo and the package
#   check;
# - index: to the artifacts in ../own/made, given the public OpenPGP key
#   ../own/keyring, the repositories of them and of those in
#   ../own/previous, for the address in ../own/url, signed with the secret
#   key ../own/key if there; then SHA256SUMS over them all, signed with
#   ../own/minisign if there;
# - reinstall BUILD: installs exactly the package versions in
#   ../own/versions, which release.sh read from a published .buildinfo and
#   checked by their grammar (any other shows in the rebuild's .buildinfo).
set -euo pipefail
cd "$(dirname "$0")/.."
. cmake/repositories.sh
export SOURCE_DATE_EPOCH TZ=UTC
SOURCE_DATE_EPOCH=$(changelog_epoch)
umask 022
case $1 in
workflow)
  arch=$(architectures cpu debarch | awk -v p="$2" '$1 == p { print $2 }')
  options=() preset=linux
  export PIDRECORD_ARCH=$2
  [ ! -e ../own/cmake ] || mapfile -t options <../own/cmake
  if [ "$2" = windows ]; then
    # A published release's signatures, which the rebuild attaches.
    unzip -p ../own/published.zip pidrecord.exe 2>/dev/null |
      head -c $largest >../own/published.exe || :
    for kind in exe msi; do
      ! osslsigncode extract-signature -in ../own/published.$kind \
        -out ../own/$kind.sig >/dev/null 2>&1 ||
        options+=("-DPIDRECORD_${kind^^}_SIGNATURE=$PWD/../own/$kind.sig")
    done
    arch=win64 preset=windows
  fi
  cmake --preset $preset "${options[@]}" >/dev/null
  cmake --workflow --preset $preset
  write_buildinfo build/dist "$arch"
  tests/packages_test.sh "$2" ;;
index)
  [ ! -e ../own/minisign ] || export MINISIGN_KEY=$PWD/../own/minisign
  [ ! -e ../own/keyring ] || write_repositories ../own/made ../own/previous \
    ../own/keyring "$(cat ../own/url)" "$(ls ../own/key 2>/dev/null)"
  write_sums ../own/made "$(project_version)" ;;
reinstall)
  mapfile -t wanted <../own/versions
  sed -n 's/^[^:=]*:\([^=]*\)=.*/\1/p' ../own/versions | sort -u |
    while read -r arch; do dpkg --add-architecture "$arch"; done
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --allow-downgrades \
    -- "${wanted[@]}" && exit 0
  # Which of them the archive does not serve, if any; else apt's own error.
  missing=$(for p in "${wanted[@]}"; do
    [ -n "$(apt-cache show -- "$p" 2>/dev/null)" ] || echo "$p"; done)
  [ -n "$missing" ] || { echo "release.sh: apt-get cannot install the" \
    "versions that built the release: its error is above" >&2; exit 1; }
  echo "release.sh: the mirror lacks ${missing//$'\n'/ }, which built the" \
    "release of $(date -u -d "@$SOURCE_DATE_EPOCH" +%F): name a snapshot of" \
    "Debian's archive from that date in PIDRECORD_MIRROR" >&2
  exit 1 ;;
esac
