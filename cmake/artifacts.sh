# shellcheck shell=bash
# Sourced by the scripts that name the release's files or list them.
# shellcheck source=cmake/architectures.sh
. "${BASH_SOURCE[0]%/*}/architectures.sh"

# The version of the tree's newest CHANGELOG entry, and the time that signs
# it, which dates the release (run from the tree).
project_version() { sed -n '1s/^pidrecord (\([0-9.]*\)) .*/\1/p' CHANGELOG; }
changelog_epoch() { date -d "$(sed -n '0,/^ -- /s/^ -- .*>  //p' CHANGELOG)" +%s; }

# The one list of the kinds of artifact, a line a kind: its name, the jobs
# that make it, and its file name for a VERSION and an ARCH. A job is
# row:COLUMN, every row's workflow, whose ARCH is the row's name in that
# column of cmake/architectures ("-": the row makes none); windows, whose
# ARCH is win64; or catalog, which makes a release's files of no
# architecture once the workflows are done: the repositories, the files
# that name them and SHA256SUMS. Every file of a workflow but a .buildinfo
# is a package, with its SBOM beside it as NAME.spdx.json. Whatever names,
# lists or checks the files of a release takes them from here.
kinds='tgz row:cpu pidrecord-VERSION-linux-ARCH.tar.gz
deb row:debarch pidrecord_VERSION_ARCH.deb
rpm row:rpmarch pidrecord-VERSION-1.ARCH.rpm
zip windows pidrecord-VERSION-ARCH.zip
msi windows pidrecord-VERSION-ARCH.msi
buildinfo row:debarch,windows pidrecord_VERSION_ARCH.buildinfo
keyring catalog pidrecord-archive-keyring.pgp
armored catalog pidrecord-archive-keyring.asc
keyring-deb catalog pidrecord-archive-keyring_VERSION_all.deb
keyring-rpm catalog pidrecord-archive-keyring-VERSION-1.noarch.rpm
sources catalog pidrecord.sources
repo catalog pidrecord.repo
sums catalog SHA256SUMS
minisig catalog SHA256SUMS.minisig'
# The catalog job's repositories, published as trees, not listed in
# SHA256SUMS.
# shellcheck disable=SC2034 # read by release.sh
trees='apt rpm'
# No file of a release is larger; write_sums refuses one that is. Nor does
# what a verification or an extension takes from a stranger's folder hold
# more files, or more bytes, than these, in its files of the release or in
# its repositories.
largest=$((16 << 20)) most=10000 total=$((1 << 30))

# copy_file FROM TO NAME: FROM/NAME copied to TO/NAME if it is a regular
# file (not a link, a device or a FIFO) of at most $largest bytes, read once
# without following a link or waiting; else fails, naming it.
copy_file() {
  { [[ -f $1/$3 && ! -L $1/$3 ]] && mkdir -p "$(dirname "$2/$3")" &&
    dd if="$1/$3" of="$2/$3" iflag=nofollow,nonblock,count_bytes \
      count=$((largest + 1)) status=none && [ "$(stat -c %s "$2/$3")" -le $largest ]; } ||
    { echo "$1 has no $(printf %q "$3") that is a regular file of at most" \
      "$largest bytes" >&2; return 1; }
}

# copy_files FROM TO LIST: copies each file that LIST names (a file, a name
# a line), once all of them together are found to be no more than $most
# files of no more than $total bytes, each counted at its full size, as a
# copy would write it out, a hard link or a sparse file too.
copy_files() {
  local name bytes
  bytes=$(cd "$1" && tr '\n' '\0' <"$3" | xargs -0r stat -c %s -- 2>/dev/null |
    awk '{ s += $1 } END { print s + 0 }')
  [[ $(wc -l <"$3") -le $most && $bytes -le $total ]] || { echo "$1 holds more" \
    "than $most files or $total bytes of a release: none taken" >&2; return 1; }
  while read -r name; do copy_file "$1" "$2" "$name" || return 1; done <"$3"
}

# exactly DIR LIST FIND-ARGUMENT...: the names that find gives in DIR are
# those that LIST names and the folders that hold them, neither more nor
# fewer. Else names each other one and each missing one, escaped, and
# fails. The names are read NUL-separated: none is split or trimmed.
exactly() {
  local dir=$1 list=$2 side name out
  shift 2
  (cd "$dir" && find "$@" -print0 2>/dev/null) | sed -z 's|^\./||' |
    LC_ALL=C sort -z >"$list.found"
  awk '{ n = split($0, p, "/"); s = p[1]; print s
    for (i = 2; i <= n; i++) { s = s "/" p[i]; print s } }' "$list" |
    tr '\n' '\0' | LC_ALL=C sort -zu >"$list.wanted"
  out=$(for side in "23 not part of the release" "13 missing"; do
    LC_ALL=C comm -z -"${side%% *}" "$list.found" "$list.wanted" |
      while IFS= read -r -d '' name; do printf '%q: %s\n' "$name" "${side#* }"; done
  done)
  rm -f -- "$list.found" "$list.wanted"
  [ -z "$out" ] || { echo "$out" >&2; return 1; }
}

# artifact KIND [VERSION [ARCH]]: the file name, win64 when ARCH is not given.
artifact() {
  local name
  name=$(awk -v k="$1" '$1 == k { print $3 }' <<<"$kinds")
  name=${name//VERSION/${2-}}
  echo "${name//ARCH/${3-win64}}"
}

# made_by JOB VERSION: the files that JOB (a row's cpu, windows or catalog)
# makes of VERSION, one a line, in the order of the kinds.
made_by() {
  local kind jobs name job column value
  local -A row=()
  case $1 in
  windows) row[windows]=win64 ;;
  catalog) row[catalog]=catalog ;;
  *) while read -r column value; do row[row:$column]=$value; done \
    <<<"$(architectures -row "$1")" ;;
  esac
  while read -r kind jobs name; do
    for job in ${jobs//,/ }; do
      [ "${row[$job]:--}" = - ] || { artifact "$kind" "$2" "${row[$job]}"; break; }
    done
  done <<<"$kinds"
}

# release_files VERSION: every file that a release of VERSION may hold, one
# a line: each job's, and the packages' SBOMs. With VERSION "*", patterns.
release_files() {
  local job
  for job in $(architectures cpu) windows; do
    made_by "$job" "$1" | sed 'p; /\.buildinfo$/d; s/$/.spdx.json/'
  done
  made_by catalog "$1"
}

# write_sums DIR VERSION: DIR/SHA256SUMS over this version's packages, SBOMs
# and .buildinfo files alone, signed with MINISIGN_KEY if set. Fails on no
# package, a missing SBOM, an unreadable file, or one that is not a regular
# file or is over $largest bytes; a failed signature leaves none.
write_sums() {
  local version=$2 f files listed=() sig
  (
    set -o pipefail
    cd "$1" || exit
    files=$(release_files "$version")
    while read -r f; do
      [[ (-e $f || -L $f) && $f != SHA256SUMS* ]] || continue
      listed+=("$f")
      [[ -f $f && ! -L $f && $(stat -c %s -- "$f") -le $largest ]] || { echo \
        "$1/$f is not a regular file of at most $largest bytes" >&2; exit 1; }
      ! grep -qxF -- "$f.spdx.json" <<<"$files" || [ -e "$f.spdx.json" ] ||
        { echo "$1/$f has no SBOM beside it" >&2; exit 1; }
    done <<<"$files"
    rm -f SHA256SUMS SHA256SUMS.minisig
    [ ${#listed[@]} -gt 0 ] || { echo "no package of $version in $1" >&2; exit 1; }
    printf '%s\n' "${listed[@]}" | LC_ALL=C sort | xargs sha256sum -- \
      >SHA256SUMS.part || { rm -f SHA256SUMS.part; exit 1; }
    mv SHA256SUMS.part SHA256SUMS
    [ -n "${MINISIGN_KEY-}" ] || exit 0
    sig=$(mktemp)
    minisign -S -s "$MINISIGN_KEY" -m SHA256SUMS -x "$sig" \
      -t "pidrecord $version, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH" \
      </dev/null >/dev/null || { rm -f "$sig"; exit 1; }
    chmod 644 "$sig"
    mv "$sig" SHA256SUMS.minisig
  )
}

# write_buildinfo DIR ARCH: DIR's .buildinfo (deb-buildinfo(5), Format 1.0)
# for this build of ARCH from the tree, with no field that two builds from
# the same package versions do not share. Fails, writing none, on anything
# in DIR that is not a regular file, or that cannot be read.
write_buildinfo() {
  local version native f sum line files=() sums=
  version=$(project_version) native=$(dpkg --print-architecture)
  for f in "$1"/*; do
    [[ ${f##*/} != SHA256SUMS* && $f != *.buildinfo ]] || continue
    [[ -f $f && ! -L $f ]] ||
      { echo "write_buildinfo: $f is not a regular file" >&2; return 1; }
    files+=("${f##*/}")
  done
  for sum in md5 sha1 sha256; do
    sums+="Checksums-${sum^}:"$'\n'
    for f in "${files[@]}"; do
      { line=$(${sum}sum <"$1/$f") && [ -n "${line%% *}" ]; } ||
        { echo "write_buildinfo: cannot read $1/$f" >&2; return 1; }
      sums+=" ${line%% *} $(stat -c %s "$1/$f") $f"$'\n'
    done
  done
  {
    printf '%s\n' "Format: 1.0" "Source: pidrecord" "Binary: pidrecord" \
      "Architecture: $2" "Version: $version"
    printf %s "$sums"
    printf '%s\n' "Build-Origin: $(dpkg-vendor --query Vendor)" \
      "Build-Architecture: $native" "Build-Path: $PWD"
    echo "Build-Suites: $(cat /etc/apt/sources.list /etc/apt/sources.list.d/* \
      2>/dev/null | awk '$1 == "deb" { print $3 }
        $1 == "Suites:" { for (i = 2; i <= NF; i++) print $i }' | paste -sd ' ')"
    echo "Installed-Build-Depends:"
    dpkg-query -W -f '${Package}:${Architecture} (= ${Version})\n' |
      sed "s/:\(all\|$native\) / /; s/^/ /; \$!s/$/,/"
    echo "Environment:"
    printf ' %s="%s"\n' LC_ALL "${LC_ALL-}" SOURCE_DATE_EPOCH \
      "${SOURCE_DATE_EPOCH-}" TZ "${TZ-}" umask "$(umask)"
  } >"$1/$(artifact buildinfo "$version" "$2")"
}
