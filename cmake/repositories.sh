# shellcheck shell=bash
# Sourced by release.sh, release_job.sh and the checks: the APT and RPM
# repositories that every release extends, published as the trees apt/ and
# rpm/ beside the release's files, with indices signed by the owner's
# OpenPGP key. The packages in them stay as they are: the signed indices
# carry their SHA-256.
# shellcheck source=cmake/artifacts.sh
. "${BASH_SOURCE[0]%/*}/artifacts.sh"

# pattern KIND ARCH PREFIX: a regular expression of the names of KIND, of
# any version, for ARCH (itself an expression, with no "."), after PREFIX.
pattern() {
  echo "^$3$(artifact "$1" @ "$2" | sed 's/\./[.]/g; s/@/[0-9]+[.][0-9]+[.][0-9]+/')\$"
}

# The files that sign a repository's indices, or are signed: a release
# gives no other such names.
signed='apt/dists/stable/InRelease apt/dists/stable/Release
apt/dists/stable/Release.gpg rpm/repodata/repomd.xml rpm/repodata/repomd.xml.asc'

# verified KEYRING GPGV-ARGUMENT...: gpgv's check, passed only for a good
# signature by a key of KEYRING that is neither expired nor revoked, as apt
# takes it: gpgv itself passes an expired key's, and fails where another
# signature is by a key that KEYRING lacks, as while keys change.
verified() {
  { gpgv --status-fd 1 --keyring "$@" 2>/dev/null || :; } | grep -q '^\[GNUPG:\] GOODSIG '
}

# clearsigned FILE: one clearsigned block and nothing outside it, as apt
# takes an InRelease.
clearsigned() {
  awk 'NR == 1 && $0 != "-----BEGIN PGP SIGNED MESSAGE-----" { bad = 1 }
    /^-----(BEGIN|END) PGP / { n++ } { last = $0 }
    END { exit bad || n != 3 || last != "-----END PGP SIGNATURE-----" }' "$1"
}

# copy_repositories FROM TO KEYRING [NAME]: copies into TO the trees apt/
# and rpm/ of FROM (which NAME names to the user), as a stranger's. First
# the signed indices, which a key of KEYRING must have signed, an InRelease
# with nothing outside its signed text, which must be the Release beside
# it; then the indices that they list and, once FROM's trees are found to
# hold exactly the files that the indices name, the packages, each named as
# a release names its packages. Each file must be of the size and SHA-256
# that its index gives. Stops at the first fault, in one line that names it.
copy_repositories() (
  set -euo pipefail
  local from=$1 to=$2 keyring=$3 name=${4:-$1} scratch path size sha
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  stop() { echo "$name: $*" >&2; exit 1; }
  command -v gpgv >/dev/null || stop "gpgv not found: install it, to read it"
  has() { # PATH SIZE SHA256: the copy of PATH is of that size and SHA-256
    [ "$({ stat -c %s -- "$to/$1" && sha256sum <"$to/$1"; } 2>/dev/null |
      cut -c1-64 | paste -sd ' ')" = "$2 $3" ] ||
      stop "$1 is not there as its index gives it"
  }
  tr ' ' '\n' <<<"$signed" >"$scratch/signed"
  copy_files "$from" "$to" "$scratch/signed" || exit 1
  local apt=$to/apt/dists/stable rpm=$to/rpm/repodata
  clearsigned "$apt/InRelease" ||
    stop "apt/dists/stable/InRelease holds text outside its signed block"
  { verified "$keyring" --output "$scratch/Release" "$apt/InRelease" &&
    cmp -s "$scratch/Release" "$apt/Release" &&
    verified "$keyring" "$apt/Release.gpg" "$apt/Release" &&
    verified "$keyring" "$rpm/repomd.xml.asc" "$rpm/repomd.xml"; } ||
    stop "holds no repositories whose indices the owner's key signed, a key" \
      "that is neither expired nor revoked"
  # The indices that the signed ones name, a line "PATH SIZE SHA256" each.
  sed -n '/^SHA256:$/,/^[^ ]/s|^ \([0-9a-f]\{64\}\) \+\([0-9]\+\) \(main/.*\)$|apt/dists/stable/\3 \2 \1|p' \
    "$apt/Release" >"$scratch/indices"
  awk -F '[<>"]' '/<data type=/ { p = 1 } /<\/data>/ { p = 0; print "rpm/" f, s, h }
    p && /<checksum type="sha256">/ { h = $5 } p && /<location href=/ { f = $3 }
    p && /<size>/ { s = $3 }' "$rpm/repomd.xml" >>"$scratch/indices"
  while read -r path size sha; do
    [[ $path =~ ^(apt/dists/stable/main/binary-[a-z0-9]+/Packages(\.gz)?|rpm/repodata/[0-9a-f]{64}-[a-z]+\.xml\.gz)$ ]] ||
      stop "its signed indices name $(printf %q "$path")"
    echo "$path"
  done <"$scratch/indices" >"$scratch/names"
  copy_files "$from" "$to" "$scratch/names" || exit 1
  # The same of each package that an index lists, once its fields are read
  # into f, s and h; fails on a name that no release gives a package.
  local entry='function keep() { if (f == "") return
      if (f !~ name || s !~ /^[0-9]+$/ || h !~ /^[0-9a-f]+$/ || length(h) != 64) exit 1
      print f, s, h; f = s = h = "" }'
  while read -r path size sha; do
    has "$path" "$size" "$sha"
    case $path in
    *Packages) awk -v name="$(pattern deb "${path:29:-9}" apt/pool/)|$(
        pattern keyring-deb all apt/pool/)" "$entry"'
        /^Filename: / { f = "apt/" $2 } /^Size: / { s = $2 }
        /^SHA256: / { h = $2 } /^$/ { keep() } END { keep() }' "$to/$path" ;;
    *-primary.xml.gz) gzip -dc <"$to/$path" | head -c $largest |
        awk -F '[<>"]' -v name="$(pattern rpm '[a-z0-9_]+' rpm/)|$(
          pattern keyring-rpm noarch rpm/)" "$entry"'
        /<checksum type="sha256" pkgid="YES">/ { h = $7 }
        /<size package="/ { s = $3 } /<location href="/ { f = "rpm/" $3 }
        /<\/package>/ { keep() }' ;;
    esac || stop "$path lists a package that is not a release's, or" \
      "without its size or SHA-256"
  done <"$scratch/indices" >"$scratch/packages"
  cut -d ' ' -f 1 "$scratch/packages" | tee -a "$scratch/names" >"$scratch/pool"
  cat "$scratch/signed" >>"$scratch/names"
  { exactly "$from" "$scratch/names" apt rpm && copy_files "$from" "$to" "$scratch/pool"; } ||
    stop "its trees are not the files that their signed indices name"
  while read -r path size sha; do has "$path" "$size" "$sha"; done <"$scratch/packages"
)

# rpm_signed RPM KEYS PUBLISHED: RPM signed in place through gpg with the
# first secret key in the file KEYS, dated SOURCE_DATE_EPOCH: the same RPM
# and key give the same bytes. For a rebuild, KEYS is empty and PUBLISHED,
# the published RPM, is put in RPM's place if it is RPM byte for byte but
# for its signature header: the same lead, then the same main header and
# payload; write_repositories then checks whose signature it holds. (rpm
# 4.18 signs within space that the RPM reserves, and its --delsign does
# not give back the unsigned bytes; rpm 4.20 grows the signature header.)
rpm_signed() (
  set -euo pipefail
  local home
  home=$(mktemp -d)
  trap 'gpgconf --homedir "$home" --kill all; rm -rf "$home"' EXIT
  if [ -n "$2" ]; then
    gpg --homedir "$home" --batch -q --import <"$2"
    rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_path $home" \
      --define "_gpg_name $(gpg --homedir "$home" --with-colons --list-secret-keys |
        awk -F: '$1 == "fpr" { print $10; exit }')" \
      --define "_gpg_sign_cmd_extra_args -q --faked-system-time $SOURCE_DATE_EPOCH!" \
      "$1" >/dev/null
  elif [ -n "$3" ] && cmp -s -n 96 "$1" "$3" &&
    cmp -s -i "$(signature_end "$1"):$(signature_end "$3")" "$1" "$3"; then
    cp -- "$3" "$1"
  fi
)
# signature_end RPM: where RPM's signature header ends, padded to 8 bytes.
# After the 96-byte lead, its 16-byte intro gives the count of its 16-byte
# index entries and the size of its data, big-endian, at 8 and 12.
signature_end() {
  od -An -tu1 -j 104 -N 8 "$1" | awk '{ n = (($1 * 256 + $2) * 256 + $3) * 256 + $4
    s = (($5 * 256 + $6) * 256 + $7) * 256 + $8; print int((112 + 16 * n + s + 7) / 8) * 8 }'
}

# write_repositories DIR EARLIER KEYRING URL [KEY]: DIR/apt and DIR/rpm,
# holding the packages in DIR, this release's, and those that
# copy_repositories took into EARLIER, as trees; a package of the same name
# in both must be the same bytes, and each RPM of this release signed by a
# key of KEYRING. Dated SOURCE_DATE_EPOCH, and signed then with each secret
# key in the file KEY, the owner's, if given (a rebuild has none). Beside
# them, what users copy: KEYRING, the public keys, and an ASCII-armored
# copy of them, which rpm imports, and the sources of apt and dnf that name
# the repositories at URL and the keys where the keyring package puts them.
write_repositories() (
  set -euo pipefail
  local dir earlier url=$4 f to archs arch sign
  dir=$(realpath "$1") earlier=$(realpath -m "$2")
  cp -- "$3" "$dir/$(artifact keyring)"
  export GNUPGHOME
  GNUPGHOME=$(mktemp -d)
  trap 'gpgconf --kill all; rm -rf "$GNUPGHOME"' EXIT
  gpg --batch -q --import "$3" ${5:+"$5"} 2>/dev/null
  gpg --batch --armor --export >"$dir/$(artifact armored)"
  mkdir "$GNUPGHOME/rpmdb" && rpmkeys --dbpath "$GNUPGHOME/rpmdb" --import "$dir/$(artifact armored)"
  for f in "$dir"/*.rpm; do
    [[ ! -e $f || $(rpmkeys --dbpath "$GNUPGHOME/rpmdb" -K "$f") == *' signatures OK' ]] ||
      { echo "write_repositories: ${f##*/} is not signed by a key of $3" >&2; exit 1; }
  done
  mkdir -p "$dir/apt/pool" "$dir/rpm"
  for f in "$earlier"/apt/pool/* "$earlier"/rpm/*.rpm "$dir"/*.deb "$dir"/*.rpm; do
    [ -e "$f" ] || continue
    to=$dir/rpm/${f##*/}
    [[ $f != *.deb ]] || to=$dir/apt/pool/${f##*/}
    [ ! -e "$to" ] || cmp -s -- "$f" "$to" || { echo "write_repositories:" \
      "${f##*/} is in the repositories already, with other bytes" >&2; exit 1; }
    cp -- "$f" "$to" && touch -d "@$SOURCE_DATE_EPOCH" "$to"
  done
  cd "$dir/apt"
  # The keyring package, of all architectures, is in the index of each.
  archs=$(find pool -name '*.deb' ! -name '*_all.deb' | sed 's/.*_//; s/\.deb$//' |
    LC_ALL=C sort -u)
  for arch in $archs; do
    mkdir -p "dists/stable/main/binary-$arch"
    apt-ftparchive -a "$arch" packages pool >"dists/stable/main/binary-$arch/Packages"
    gzip -9nk "dists/stable/main/binary-$arch/Packages"
  done
  apt-ftparchive -oAPT::FTPArchive::Release::{Origin,Label}=pidrecord \
    -oAPT::FTPArchive::Release::{Suite,Codename}=stable \
    -oAPT::FTPArchive::Release::Components=main \
    -o "APT::FTPArchive::Release::Architectures=${archs//$'\n'/ }" \
    -o "APT::FTPArchive::Release::Date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")" \
    release dists/stable >"$GNUPGHOME/Release"
  mv "$GNUPGHOME/Release" dists/stable
  createrepo_c -q --no-database --general-compress-type=gz \
    --revision "$SOURCE_DATE_EPOCH" --set-timestamp-to-revision "$dir/rpm"
  if [ -n "${5-}" ]; then
    mapfile -t sign < <(gpg --with-colons --list-secret-keys | awk -F: '$1 == "sec" { print "-u"; print $5 }')
    sign=(gpg --batch -q --faked-system-time "$SOURCE_DATE_EPOCH!" "${sign[@]}")
    "${sign[@]}" --clearsign -o dists/stable/InRelease dists/stable/Release
    "${sign[@]}" -a --detach-sign -o dists/stable/Release.gpg dists/stable/Release
    "${sign[@]}" -a --detach-sign "$dir/rpm/repodata/repomd.xml"
  fi
  printf '%s\n' 'Types: deb' "URIs: $url/apt" 'Suites: stable' \
    'Components: main' "Signed-By: /usr/share/keyrings/$(artifact keyring)" \
    >"$dir/$(artifact sources)"
  printf '%s\n' '[pidrecord]' 'name=pidrecord' "baseurl=$url/rpm" \
    'repo_gpgcheck=1' 'gpgcheck=1' 'skip_if_unavailable=False' \
    "gpgkey=file:///usr/share/keyrings/$(artifact keyring)" >"$dir/$(artifact repo)"
)
