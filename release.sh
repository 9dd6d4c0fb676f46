#!/usr/bin/env bash
# Makes the release of COMMIT (HEAD by default) and puts it into
# build/publish/ once all of it has succeeded: each artifact built, tested
# and recorded in a .buildinfo in a fresh Debian chroot; then, with the
# owner's OpenPGP key, the APT and RPM repositories, extended from the
# published ones, and the files that users copy to use them; then
# SHA256SUMS, signed. With --verify, rebuilds a published release from the
# package versions that its .buildinfo files record, and says of each file
# whether the rebuild is the same. As root or with subordinate ids. Settings
# (RELEASING.md, README.md) are environment variables; paths in them are
# taken from the caller's folder.
set -euo pipefail
stop() { echo "release.sh: $*" >&2; exit 1; }
path() { [ -z "$1" ] || realpath -m -- "$1"; }
usage="usage: ./release.sh [COMMIT] | ./release.sh --verify DIR [COMMIT]"
# downloads: with --verify, the folder of the published release, a
# stranger's; empty when a release is made.
downloads=
if [ "${1-}" = --verify ]; then
  [[ -n ${2-} && -d $2 ]] || stop "--verify takes a release's folder: $usage"
  downloads=$(path "$2") && shift 2
fi
if [ $# -gt 1 ] || [[ ${1-} == -* ]]; then stop "$usage"; fi
for tool in git mmdebstrap; do
  command -v $tool >/dev/null || stop "$tool not found: install it"
done
minisign=$(path "${PIDRECORD_MINISIGN_KEY-}") pub=$(path "${PIDRECORD_MINISIGN_PUB-}")
cert=$(path "${PIDRECORD_SIGNING_CERT-}") key=$(path "${PIDRECORD_SIGNING_KEY-}")
timestamp=${PIDRECORD_TIMESTAMP_URL-} cache=$(path "${PIDRECORD_CHROOTS-}")
openpgp=$(path "${PIDRECORD_OPENPGP_KEY-}") previous=$(path "${PIDRECORD_REPOSITORIES-}")
address=${PIDRECORD_URL:-https://pidrecord-url-not-set.invalid}
[ -z "$downloads" ] || minisign='' cert='' key='' timestamp='' openpgp='' previous=''
[[ -z $previous || -n $openpgp ]] || stop "PIDRECORD_REPOSITORIES are extended" \
  "only with the key that signed them: set PIDRECORD_OPENPGP_KEY"
# The address goes into the files that users copy: nothing that ends a field.
[[ -n $downloads || $address =~ ^[a-z]+://[A-Za-z0-9._~:/%@+-]+$ ]] || stop \
  "PIDRECORD_URL $(printf %q "$address") is not a URL of letters, digits and ._~:/%@+-"
# A signed release is verified with the owner's key or not at all.
[[ -z $downloads || -n $pub || ! ( -e $downloads/SHA256SUMS.minisig ||
  -L $downloads/SHA256SUMS.minisig ) ]] || stop "$downloads is signed: name the" \
  "owner's public key in PIDRECORD_MINISIGN_PUB to verify it"
cd -- "$(dirname -- "$0")"
commit=$(git rev-parse -q --verify "${1:-HEAD}^{commit}") ||
  stop "COMMIT ${1:-HEAD} is no commit of $PWD: name one, a tag or a branch"
# What is built is the commit, never the working tree.
[ $# -gt 0 ] || git diff --quiet HEAD -- ||
  stop "the working tree differs from HEAD, which is what would be built:" \
    "commit first, or name COMMIT"
if [ -z "$downloads" ]; then
  [ ! -L build/publish ] ||
    stop "build/publish is a symbolic link: it must be a folder of its own"
  mkdir -p build/publish
  publish=$(realpath build/publish)
  [[ -z $cache || $cache/ != "$publish"/* ]] ||
    stop "PIDRECORD_CHROOTS $cache lies in $publish, which a release replaces"
fi
work=$(mktemp -d) logs=$(mktemp -d)
finish() {
  local status=$? && rm -rf "$work"
  if [ $status -eq 0 ] || rmdir "$logs" 2>/dev/null; then rm -rf "$logs"
  else echo "release.sh: the logs are in $logs" >&2; fi
}
trap finish EXIT

# Every chroot gets $work/in as /in, the export at /in/pidrecord, whose
# cmake/release_job.sh runs there; and as /in/inputs what its job alone is
# given, from inputs_of JOB BUILD, BUILD a row's cpu or windows. What the
# workflow jobs make gathers in $work/made, which becomes the release.
tree=$work/in/pidrecord
inputs_of() { mkdir -p "$work/inputs/$1-$2/inputs" && echo "$work/inputs/$1-$2/inputs"; }
mkdir -p "$work/in" "$work/made"
git archive --prefix=pidrecord/ "$commit" | tar -x -C "$work/in"
# shellcheck source=cmake/repositories.sh
. "$tree/cmake/repositories.sh"
version=$(cd "$tree" && project_version)
bash "$tree/cmake/keys.sh" "$minisign" "$cert" "$key" "$openpgp" \
  "$(cd "$tree" && changelog_epoch)" >"$work/keyring"
echo "release.sh: pidrecord $version, from commit $commit (${1:-HEAD})" >&2
# Users check the keys by these, which the owner publishes apart from them.
[ -z "$openpgp" ] || gpg --show-keys --with-colons "$work/keyring" 2>/dev/null |
  awk -F: '$1 == "pub" { p = 1 } p && $1 == "fpr" { p = 0
    print "release.sh: signed by the OpenPGP key " $10 ": publish its fingerprint" }' >&2
win=$(inputs_of workflow windows) catalog=$(inputs_of catalog x86_64)
[ -z "$minisign" ] || cp -- "$minisign" "$catalog/minisign"
[ -z "$openpgp" ] || cp "$work/keyring" "$catalog/keyring"
[ -z "$previous" ] || copy_repositories "$previous" "$catalog/previous" \
  "$work/keyring" || exit 1
# Repositories to extend hold the previous entry's version: an older tree
# would take back from users what was published since.
earlier=$(sed -n 's/^pidrecord (\([0-9.]*\)) .*/\1/p' "$tree/CHANGELOG" | sed -n 2p)
[[ -z $previous || -z $earlier || -n $(compgen -G "$catalog/previous/apt/pool/$(
  artifact deb "$earlier" '*')") ]] || stop "$previous holds no pidrecord" \
  "$earlier, the CHANGELOG's previous entry: give the repositories as published last"
[ -n "$openpgp$downloads" ] || echo "release.sh: without PIDRECORD_OPENPGP_KEY," \
  "the release has no APT or RPM repository" >&2
[ -z "$cert" ] || { cp -- "$cert" "$win/cert" && cp -- "$key" "$win/key" &&
  printf '%s\n' -DPIDRECORD_SIGNING_{CERT=/in/inputs/cert,KEY=/in/inputs/key} \
    >"$win/cmake"; }
[ -z "$timestamp" ] || echo "-DPIDRECORD_TIMESTAMP_URL=$timestamp" >>"$win/cmake"
# versions_of INFO ARCH: the packages that the published .buildinfo INFO of
# ARCH records, as NAME[:ARCH]=VERSION lines, each checked by Debian's
# grammar: a package name as policy allows, an architecture of the table,
# an exact version. Anything else stops the run, naming the line and why.
versions_of() {
  awk -v file="${1##*/}" -v arch="$2" -v version="$version" \
    -v archs=" $(architectures debarch | paste -sd ' ') " '
    function refuse(why) {
      printf "release.sh: %s, line %d: %s\n", file, FNR, why >"/dev/stderr"
      failed = 1; exit 1
    }
    /^Architecture:/ && $0 != "Architecture: " arch {
      refuse("not \"Architecture: " arch "\", as its name says") }
    /^Version:/ && $0 != "Version: " version {
      refuse("not \"Version: " version "\", COMMIT'"'"'s version") }
    /^[^ ]/ { inside = $0 == "Installed-Build-Depends:"; next }
    !inside { next }
    !/^ [a-z0-9][a-z0-9+.-]+(:[a-z0-9]+)? \(= [A-Za-z0-9.+~:-]+\),?$/ {
      refuse("not \" NAME[:ARCH] (= VERSION),\", NAME a package name") }
    { name = $1; v = $3; sub(/\),?$/, "", v) }
    name ~ /:/ && !index(archs, " " substr(name, index(name, ":") + 1) " ") {
      refuse("the architecture of " name " is no row'"'"'s") }
    v !~ /^([0-9]+:)?[0-9][A-Za-z0-9.+~]*(-[A-Za-z0-9.+~]+)*$/ {
      refuse("the version " v " is not by Debian'"'"'s grammar") }
    { print name "=" v; n++ }
    END { if (!failed && !n) refuse("no package in Installed-Build-Depends") }
  ' "$1"
}
if [ -n "$downloads" ]; then
  # A published release is a stranger's until its signature and its names
  # say otherwise. First its SHA256SUMS, and its signature, are copied and
  # checked; then DIR must hold exactly the files that SHA256SUMS lists,
  # each named as a release of COMMIT's version names it, and the trees of
  # the repositories if it lists their key. Only then are the files copied,
  # within the bounds of a release, and from then on only the copies read.
  published=$work/published
  copy_file "$downloads" "$published" SHA256SUMS || exit 1
  [ -z "$pub" ] || { copy_file "$downloads" "$published" SHA256SUMS.minisig &&
    minisign -V -q -p "$pub" -m "$published/SHA256SUMS"; } ||
    stop "$downloads/SHA256SUMS.minisig is not a signature by $pub"
  names=$(release_files "$version")
  while IFS= read -r line; do
    { [[ $line =~ ^[0-9a-f]{64}\ \ (.+)$ && ${BASH_REMATCH[1]} != SHA256SUMS* ]] &&
      grep -qxF -- "${BASH_REMATCH[1]}" <<<"$names"; } ||
      stop "$downloads/SHA256SUMS: $(printf %q "$line") is no checksum of a" \
        "file of a release of $version, COMMIT's version"
    echo "${BASH_REMATCH[1]}"
  done <"$published/SHA256SUMS" >"$work/listed"
  { ls "$published" && cat "$work/listed"
    ! grep -qxF "$(artifact keyring)" "$work/listed" || tr ' ' '\n' <<<"$trees"
  } >"$work/names"
  { exactly "$downloads" "$work/names" . -mindepth 1 -maxdepth 1 &&
    copy_files "$downloads" "$published" "$work/listed"; } ||
    stop "$downloads is not the files of a release, and nothing else"
  (cd "$published" && sha256sum -c --quiet --strict SHA256SUMS) ||
    stop "$downloads/SHA256SUMS does not hold for the files there"
  # The ZIP is unpacked in the Windows job, never past what a release holds.
  command -v unzip >/dev/null || stop "unzip not found: install it, to verify"
  zip=$published/$(artifact zip "$version")
  [ ! -e "$zip" ] || [ "$(unzip -Zt "$zip" | awk '{ print $3 }')" -le $largest ] ||
    stop "$downloads/${zip##*/} unpacks to more than $largest bytes"
  # One .buildinfo for each row and one for Windows, read by their grammar.
  while read -r build arch; do
    info=$published/$(artifact buildinfo "$version" "$arch")
    [ -f "$info" ] || stop "the release in $downloads lacks ${info##*/}"
    versions_of "$info" "$arch" >"$(inputs_of reinstall "$build")/versions" || exit 1
  done <<<"$(architectures cpu debarch && echo windows win64)"
  bash "$tree/tests/buildinfo_test.sh" "$published" >&2 ||
    stop "$downloads: its .buildinfo files do not cover the release"
  for f in zip msi; do
    cp -- "$published/$(artifact $f "$version")" "$win/published.$f" 2>/dev/null || :
  done
  for f in $(architectures cpu) windows; do
    echo -DPIDRECORD_MACHINERY_TESTS=OFF >>"$(inputs_of workflow "$f")/cmake"
  done
  # The repositories are rebuilt from the published ones but for this
  # version's packages, with the published key and address.
  keyring=$published/$(artifact keyring)
  if [ -e "$keyring" ]; then
    copy_repositories "$downloads" "$published" "$keyring" "$downloads" || exit 1
    mkdir "$catalog/previous" && cp -r "$published/apt" "$published/rpm" "$catalog/previous"
    find "$catalog/previous" \( -name "$(artifact deb "$version" '*')" -o \
      -name "$(artifact rpm "$version" '*')" -o -name "$(artifact keyring-deb "$version")" \
      -o -name "$(artifact keyring-rpm "$version")" \) -delete
    cp -- "$keyring" "$catalog/keyring"
    address=$(sed -n 's|^URIs: \(.*\)/apt$|\1|p' "$published/$(artifact sources)")
  fi
fi
echo "${address%/}" >"$catalog/url"
# Each RPM is signed where it is made, a row's and the keyring package's,
# so that its SBOM, .buildinfo and indices name the signed file; a rebuild
# takes the published one's signature. The catalog job signs the indices
# with the same keys.
while read -r job build name; do
  inputs=$(inputs_of "$job" "$build")
  if [ -n "$openpgp" ]; then
    cp -- "$openpgp" "$inputs/key" && echo -DPIDRECORD_OPENPGP_KEY=/in/inputs/key >>"$inputs/cmake"
  elif [ -n "$downloads" ] && cp -- "$published/$name" "$inputs/published.rpm" 2>/dev/null; then
    echo -DPIDRECORD_RPM_SIGNATURE=/in/inputs/published.rpm >>"$inputs/cmake"
  fi
done <<<"$(architectures cpu rpmarch | while read -r cpu arch; do
    [ "$arch" = - ] || echo "workflow $cpu $(artifact rpm "$version" "$arch")"
  done; echo "catalog x86_64 $(artifact keyring-rpm "$version")")"

# A path quoted as mmdebstrap splits a special hook (Perl's shellwords).
hook_path() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }
# chroot_for SUITE BUILD: a tarball of a chroot with what BUILD needs (with
# --verify, the versions that its .buildinfo records), kept under the stamp
# of what makes it, and with --verify of those versions. No /dev: an
# unshared root cannot make device nodes, which mmdebstrap mounts if there.
stamp=$(cat "$tree/prerequisites.sh" "$tree"/cmake/architectures* |
  sha256sum | cut -c1-16)
chroots=${cache:-$work/chroots}
mkdir -p -- "$chroots"
# versions_key BUILD: the name of the versions in BUILD's reinstall inputs,
# which --verify's chroot holds and a release's chroot of them is given too.
versions_key() {
  echo "-$(sha256sum <"$(inputs_of reinstall "$1")/versions" | cut -c1-16)"
}
chroot_for() {
  local tarball log=$logs/chroot-$1-$2.log main sec part
  tarball=$chroots/$1-$2-$stamp${downloads:+$(versions_key "$2")}.tar part=${tarball%.tar}.part.tar
  local sources=("$1" "$part") install="/in/pidrecord/prerequisites.sh $2"
  [ -z "$downloads" ] || install="bash /in/pidrecord/cmake/release_job.sh reinstall $2"
  if [ -n "${PIDRECORD_MIRROR-}" ]; then
    read -r main sec <<<"$PIDRECORD_MIRROR"
    sources=(--aptopt='Acquire::Check-Valid-Until "false"' "${sources[@]}"
      "deb $main $1 main" "deb $main $1-updates main")
    [ -z "$sec" ] || sources+=("deb $sec $1-security main")
  fi
  if [ ! -e "$tarball" ]; then
    # shellcheck disable=SC2016 # $1 is the chroot's, in mmdebstrap's hook
    mmdebstrap --quiet --variant=apt --skip=output/dev \
      --customize-hook="copy-in $(hook_path "$work/in") /" \
      --customize-hook="copy-in $(hook_path "$(inputs_of reinstall "$2")") /in" \
      --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        '"$install" \
      --customize-hook='rm -rf "$1/in"' "${sources[@]}" >"$log" 2>&1 ||
      { rm -f -- "$part"; tail -n 20 "$log" >&2
        echo "FAIL: a $1 chroot for $2 (log: $log)" >&2; return 1; }
    mv -- "$part" "$tarball"
  fi
  echo "$tarball"
}
# in_chroot SUITE BUILD JOB HOOK...: the job JOB BUILD, under env -i, in a
# fresh chroot from BUILD's tarball; the hooks copy out what it made.
in_chroot() {
  local suite=$1 build=$2 job=$3 tarball log=$logs/$3-$2.log
  shift 3
  tarball=$(chroot_for "$suite" "$build")
  # tar unpacks the tarball, named to the hook by the environment, in 2 s
  # where mmdebstrap's tar-in, which streams it through a helper, takes 15.
  # shellcheck disable=SC2016 # $1 is the chroot's, in mmdebstrap's hook
  TARBALL=$tarball mmdebstrap --quiet --variant=custom --skip=update \
    --setup-hook='tar -C "$1" -xf "$TARBALL"' --setup-hook='mkdir -p "$1/dev"' \
    --customize-hook="copy-in $(hook_path "$work/in") /" \
    --customize-hook="copy-in $(hook_path "$(inputs_of "$job" "$build")") /in" \
    --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root LC_ALL=C.UTF-8 bash /in/pidrecord/cmake/release_job.sh '"$job $build" \
    "${@/#/--customize-hook=}" "$suite" /dev/null >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; echo "FAIL: $job $build in $suite (log: $log)" >&2
      return 1; }
  echo "$job $build: done in Debian $suite" >&2
}

# Each row in the newest Debian release that carries it, Windows and the sums
# in the newest the table names. Every chroot first, so that a record the
# mirror cannot serve stops before any build; as many at once as processors.
newest=$(codename "$(architectures debian | tr , '\n' | sort -n | tail -n1)")
jobs="$newest windows"
while read -r cpu debian; do
  jobs+=$'\n'"$(codename "${debian##*,}") $cpu"
done <<<"$(architectures cpu debian)"
export -f hook_path inputs_of versions_key chroot_for in_chroot
export work logs chroots stamp downloads
xargs -P "$(nproc)" -L 1 bash -c 'chroot_for "$@" >/dev/null || exit 255' _ \
  <<<"$jobs" || stop "a chroot could not be made: see the failures above"
# shellcheck disable=SC2016 # bash -c's own: the hook, then suite and build
xargs -P "$(nproc)" -L 1 bash -c 'in_chroot "$2" "$3" workflow "$1"' _ \
  "sync-out /in/pidrecord/build/dist $(hook_path "$work/made")" <<<"$jobs" ||
  stop "the release is not whole: see the failures above"

# Each chroot of the release is kept too by the versions that its .buildinfo
# records, which a verification on this machine will ask for.
[[ -z $cache || -n $downloads ]] || while read -r build arch; do
  versions_of "$work/made/$(artifact buildinfo "$version" "$arch")" "$arch" \
    >"$(inputs_of reinstall "$build")/versions" || exit 1
  for tarball in "$chroots"/*-"$build-$stamp.tar"; do
    ln -f -- "$tarball" "${tarball%.tar}$(versions_key "$build").tar"
  done
done <<<"$(architectures cpu debarch && echo windows win64)"

# The catalog job gets the artifacts in /in/inputs/made and adds to them the
# repositories and SHA256SUMS, over exactly this version's artifacts, signed.
rm -f "$work/made"/SHA256SUMS*
cp -r "$work/made" "$catalog"
in_chroot "$newest" x86_64 catalog \
  "sync-out /in/inputs/made $(hook_path "$work/made")"

if [ -n "$downloads" ]; then
  # Each published file against its rebuild. A signature is taken as
  # published where it holds for the rebuild's file that it signs.
  differs=0
  while read -r name; do
    f=$published/$name built=$work/made/$name how=" (the published signature taken)"
    case $name in
    *.zip | *.msi | *.rpm) ;;
    SHA256SUMS.minisig) ! minisign -V -q -p "$pub" -x "$f" -m "$work/made/SHA256SUMS" ||
        cp -- "$f" "$built" ;;
    apt/dists/stable/InRelease) ! gpgv --keyring "$keyring" --output - "$f" \
        2>/dev/null | cmp -s - "${built%InRelease}Release" || cp -- "$f" "$built" ;;
    apt/dists/stable/Release.gpg | rpm/repodata/repomd.xml.asc)
      ! verified "$keyring" "$f" "${built%.*}" || cp -- "$f" "$built" ;;
    *) how= ;;
    esac
    if cmp -s "$f" "$built"; then echo "$name: same$how"
    else echo "$name: differs$how" && differs=1; fi
  done <<<"$(cd "$published" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
  [ -n "$pub" ] || echo "unsigned: \"same\" shows that these bytes rebuild" \
    "from $commit, not who made them"
  exit $differs
fi

# The new release replaces the files of the names that a release writes (of
# any version, as one pattern), and the repositories' trees.
ours="@($(release_files '*' | paste -sd '|'))"
for f in "$publish"/*; do
  # shellcheck disable=SC2053 # a pattern
  [ -L "$f" ] || [ ! -f "$f" ] || [[ ${f##*/} != $ours ]] || rm -f -- "$f"
done
for f in $trees; do [ -L "$publish/$f" ] || rm -rf -- "${publish:?}/$f"; done
mv -- "$work/made"/* "$publish"
echo "release: $(wc -l <"$publish/SHA256SUMS") files in SHA256SUMS, in $publish"
