#!/usr/bin/env bash
# What release.sh runs in a chroot, on the export at /in/pidrecord, beside
# which ../inputs holds what this job alone is given:
# - workflow BUILD: the workflow of BUILD, a row's cpu (the preset linux)
#   or windows, with the cmake options in
#   ../inputs/cmake if there (a rebuild's runs no tests of the release
#   machinery, which the release ran), then its .buildinfo and the package
#   check;
# - catalog: to the artifacts in ../inputs/made, given the public OpenPGP
#   keys ../inputs/keyring, their keyring package (with the cmake options in
#   ../inputs/cmake, as a workflow's) and the repositories of them all and
#   of those in ../inputs/previous, for the address in ../inputs/url, signed
#   with the secret keys ../inputs/key if there; then SHA256SUMS over them
#   all, signed with ../inputs/minisign if there;
# - reinstall BUILD: installs exactly the package versions in
#   ../inputs/versions, which release.sh read from a published .buildinfo and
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
  [ ! -e ../inputs/cmake ] || mapfile -t options <../inputs/cmake
  if [ "$2" = windows ]; then
    # A published release's signatures, which the rebuild attaches.
    unzip -p ../inputs/published.zip pidrecord.exe 2>/dev/null |
      head -c $largest >../inputs/published.exe || :
    for kind in exe msi; do
      ! osslsigncode extract-signature -in ../inputs/published.$kind \
        -out ../inputs/$kind.sig >/dev/null 2>&1 ||
        options+=("-DPIDRECORD_${kind^^}_SIGNATURE=$PWD/../inputs/$kind.sig")
    done
    arch=win64 preset=windows
  fi
  cmake --preset $preset "${options[@]}" >/dev/null
  cmake --workflow --preset $preset
  write_buildinfo build/dist "$arch"
  tests/packages_test.sh "$2" ;;
catalog)
  [ ! -e ../inputs/minisign ] || export MINISIGN_KEY=$PWD/../inputs/minisign
  if [ -e ../inputs/keyring ]; then
    [ ! -e ../inputs/cmake ] || mapfile -t options <../inputs/cmake
    cmake -S . -B build/keyring -DPIDRECORD_KEYRING="$PWD/../inputs/keyring" \
      -DPIDRECORD_DIST_DIR="$PWD/build/dist" "${options[@]}" >/dev/null
    cpack --config build/keyring/CPackConfig.cmake >/dev/null
    tests/packages_test.sh keyring
    cp build/dist/* ../inputs/made
    write_repositories ../inputs/made ../inputs/previous ../inputs/keyring \
      "$(cat ../inputs/url)" "$(ls ../inputs/key 2>/dev/null)"
  fi
  write_sums ../inputs/made "$(project_version)" ;;
reinstall)
  mapfile -t wanted <../inputs/versions
  sed -n 's/^[^:=]*:\([^=]*\)=.*/\1/p' ../inputs/versions | sort -u |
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
