#!/usr/bin/env bash
# release.sh as a user with files of their own runs it, watched through a
# stand-in mmdebstrap that builds nothing. The stand-in logs each call,
# splits each special hook's words as mmdebstrap does (Perl's shellwords)
# and fails unless the paths they name exist, and the tarball that a job's
# tar unpacks; a chroot that it makes is an empty tarball; a workflow job
# makes files named as the job's would be, and
# the other jobs run on this machine, with stand-ins for dpkg and apt-get,
# which reads options as apt-get does and runs a DPkg::Pre-Invoke command as
# apt does. A call whose arguments hold FAIL_AT fails. The tree,
# as it stands, is committed in a scratch repository whose path holds a
# blank, a quote and a leading dash, as do TMPDIR, the tarball cache and
# the keys'.
# Usage: tests/release_test.sh (from the source tree)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
odd="$work/it's a -dir"
repo=$odd/-pidrecord keys=$odd/-keys cache=$odd/chroots log=$work/calls
mkdir -p "$odd/tmp" "$odd/bin" "$odd/stubs" "$repo" "$keys"
# shellcheck source=tests/scratch.sh
. tests/scratch.sh
copy_tree "$repo"
git() { command git -C "$repo" -c user.name=t -c user.email=t@example.org "$@"; }
git init -q && git add -A && git commit -qm tree
# shellcheck source=cmake/repositories.sh
. "$repo/cmake/repositories.sh"
version=$(cd "$repo" && project_version)
rows=$(architectures cpu | wc -l) cpu=$(architectures cpu | tail -n1)

cat >"$odd/bin/mmdebstrap" <<'END'
#!/usr/bin/env bash
# A folder stands for the chroot's root: hooks copy into it and out of it;
# the job that a hook runs, release_job.sh's, runs on this machine, but for
# a workflow, whose files it makes up.
set -euo pipefail
echo "$*" >>"$CALLS"
[[ -z ${FAIL_AT-} || $* != *"$FAIL_AT"* ]] || exit 1
cd "$TREE" && . cmake/repositories.sh
# The root stands for a chroot's, whose paths hold no blank, which rpmbuild
# cannot take.
version=$(project_version) root=$(TMPDIR= mktemp -d) plain=()
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(changelog_epoch)
trap 'rm -rf "$root"' EXIT
# package FILE VERSION ARCH: an empty DEB or RPM, the same bytes each time,
# made where rpmbuild's macros can name the folder.
package() {
  local d
  d=$(TMPDIR='' mktemp -d)
  case $1 in
  *.deb) mkdir "$d/DEBIAN" && printf '%s\n' 'Package: pidrecord' \
      "Version: $2" "Architecture: $3" 'Maintainer: t <t@example.org>' \
      'Description: stand-in' >"$d/DEBIAN/control" &&
      SOURCE_DATE_EPOCH=0 dpkg-deb --root-owner-group -Zgzip -b "$d" "$1" >/dev/null ;;
  *.rpm) printf '%s\n' 'Name: pidrecord' "Version: $2" 'Release: 1' \
      'Summary: stand-in' 'License: none' '%description' 'stand-in' '%files' \
      >"$d/p.rpmbuild" && SOURCE_DATE_EPOCH=0 rpmbuild -bb --quiet --target "$3" \
      --define "_topdir $d" --define '_buildhost stand-in' \
      --define 'use_source_date_epoch_as_buildtime 1' \
      --define '_rpmfilename p.rpm' "$d/p.rpmbuild" >/dev/null 2>&1 &&
      mv "$d/RPMS/p.rpm" "$1" ;;
  *.zip) echo "$3" >"$d/pidrecord.exe" && touch -d @0 "$d/pidrecord.exe" &&
      (cd "$d" && zip -qX "$1" pidrecord.exe) ;;
  *) echo "$3" >"$1" ;;
  esac
  rm -rf "$d"
}
option() { # NAME: the path that the job's cmake option PIDRECORD_NAME gives
  sed -n "s|^-DPIDRECORD_$1=|$root|p" "$root/in/inputs/cmake" 2>/dev/null || :
}
job() { # JOB PRESET
  local dist=$root/in/pidrecord/build/dist f arch info column value
  local -A row=()
  if [ "$1" != workflow ]; then
    # The chroot's /in is the root's.
    [ ! -e "$root/in/inputs/cmake" ] || sed -i "s|=/in/|=$root/in/|" "$root/in/inputs/cmake"
    PATH="$STUBS:$PATH" bash "$root/in/pidrecord/cmake/release_job.sh" "$@"
    return
  fi
  mkdir -p "$dist"
  [ "$2" = windows ] || while read -r column value; do
    row[$column]=$value; done <<<"$(architectures -row "$2")"
  while read -r f; do
    [[ $f == *.buildinfo ]] && info=${f%.buildinfo} && continue
    [[ $f == *.rpm ]] && arch=${row[rpmarch]} || arch=${row[debarch]:-win64}
    package "$dist/$f" "$version" "$arch" || exit 1
    # Signed, or the published signature taken, as the package's hook does.
    [[ $f != *.rpm ]] || rpm_signed "$dist/$f" "$(option OPENPGP_KEY)" \
      "$(option RPM_SIGNATURE)" || exit 1
    echo "$2" >"$dist/$f.spdx.json"
  done <<<"$(made_by "$2" "$version")"
  write_buildinfo "$dist" "${info##*_}"
}
for a; do
  case $a in
  --*-hook=*) hook=${a#*=} ;;
  --*) continue ;;
  *) plain+=("$a"); continue ;;
  esac
  mapfile -t w <<<"$(perl -MText::ParseWords -e \
    'print "$_\n" for shellwords($ARGV[0])' "$hook")"
  [ -n "${w[0]}" ] || { echo "stand-in: cannot split: $hook" >&2; exit 1; }
  case ${w[0]} in
  copy-in) for p in "${w[@]:1:${#w[@]}-2}"; do
      [ -e "$p" ] || { echo "stand-in: no $p in: $hook" >&2; exit 1; }
    done
    mkdir -p "$root${w[-1]}" && cp -a "${w[@]:1:${#w[@]}-2}" "$root${w[-1]}" ;;
  tar) [ -f "$TARBALL" ] || { echo "stand-in: no tarball $TARBALL" >&2; exit 1; } ;;
  sync-out) cp -a "$root${w[1]}/." "${w[2]}" ;;
  download) cp "$root${w[1]}" "${w[2]}" ;;
  chroot) [[ ! $hook =~ release_job\.sh\ ([a-z]+)\ ([^ ]+)$ ]] ||
      job "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" ;;
  esac
done
[ "${plain[1]}" = /dev/null ] || tar -cf "${plain[1]}" -T /dev/null
END
cat >"$odd/stubs/apt-get" <<'END'
#!/usr/bin/env bash
for a; do
  [ "$a" != -- ] || break
  [[ $a != -oDPkg::Pre-Invoke::=* ]] || sh -c "${a#*=}"
done
END
printf '#!/bin/sh\n' >"$odd/stubs/dpkg"
chmod +x "$odd/bin/mmdebstrap" "$odd/stubs/"*
# Each named with a leading dash, which no tool may take for an option.
throwaway_keys "$keys" - && throwaway_openpgp_keys "$keys" "$(cd "$repo" && changelog_epoch)" -
made=$(($(cd "$repo" && changelog_epoch) - 86400)) # when they were made
for k in expired other; do
  cat "$keys/-openpgp-owner.key" "$keys/-openpgp-$k.key" >"$keys/-openpgp-owner-and-$k.key"
done
url=http://127.0.0.1:1/pidrecord

# A run from the keys' folder, which names them as the caller sees them;
# sets status, told (standard output) and said (standard error).
run_release() { # env settings... -- release.sh arguments...
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  : >"$log"
  status=0
  (cd "$keys" && env PATH="$odd/bin:$PATH" TMPDIR="$odd/tmp" CALLS="$log" \
    TREE="$repo" PIDRECORD_CHROOTS="$cache" \
    STUBS="$odd/stubs" "${settings[@]}" timeout 120 "$repo/release.sh" "$@" \
    >"$work/told" 2>"$work/said") || status=$?
  told=$(cat "$work/told") said=$(cat "$work/said")
}
calls() { grep -c -- "$1" "$log" || true; } # calls whose arguments match
state() { (cd "$repo/build/publish" && find . -printf '%p %s\n' | sort) }
# The user's files in the output, beside an earlier release.
mkdir -p "$repo/build/publish/mine"
old=$repo/build/publish/$(artifact deb 0.0.1 amd64)
echo old >"$old" && echo old >"$old.spdx.json" && echo old >"${old%/*}/SHA256SUMS"
echo mine >"$repo/build/publish/notes.txt"

# Refused before any chroot, in one line that names the setting.
while IFS='|' read -r what settings argument named; do
  read -ra settings <<<"$settings"
  run_release "${settings[@]}" -- ${argument:+"$argument"}
  if [ "$status" -eq 0 ] || [ "$(wc -l <<<"$said")" -ne 1 ] ||
    ! grep -q -- "$named" <<<"$said" || [ -s "$log" ]; then
    fail "$what: status $status, said: $said; $(wc -l <"$log") calls"
  fi
done <<END
a bad commit||no-such-commit|no-such-commit
an option||--frobnicate|usage
a key with a password|PIDRECORD_MINISIGN_KEY=-locked-minisign.key||-locked-minisign.key
a certificate of another key|PIDRECORD_SIGNING_CERT=-code.pem PIDRECORD_SIGNING_KEY=-other-code.key||-code.pem.*-other-code.key
a cache in the output|PIDRECORD_CHROOTS=../-pidrecord/build/publish/chroots||PIDRECORD_CHROOTS
an OpenPGP key with a password|PIDRECORD_OPENPGP_KEY=-openpgp-locked.key||-openpgp-locked.key
an OpenPGP public key|PIDRECORD_OPENPGP_KEY=-openpgp-owner.pgp||-openpgp-owner.pgp
an OpenPGP key that expires within a year|PIDRECORD_OPENPGP_KEY=-openpgp-expiring.key||-openpgp-expiring.key expire[sd] on [0-9]
an expired OpenPGP key|PIDRECORD_OPENPGP_KEY=-openpgp-expired.key||-openpgp-expired.key expired on [0-9]
a revoked OpenPGP key|PIDRECORD_OPENPGP_KEY=-openpgp-revoked.key||-openpgp-revoked.key is revoked
a second OpenPGP key, expired|PIDRECORD_OPENPGP_KEY=-openpgp-owner-and-expired.key||-openpgp-owner-and-expired.key expired on [0-9]
repositories without their key|PIDRECORD_REPOSITORIES=..||PIDRECORD_OPENPGP_KEY
an address that is markup|PIDRECORD_OPENPGP_KEY=-openpgp-owner.key PIDRECORD_URL=http://x/\nSigned-By:||PIDRECORD_URL
END

# A run that fails leaves the output as it was.
before=$(state)
run_release FAIL_AT="workflow $cpu" PIDRECORD_MINISIGN_KEY=-minisign.key --
[ "$status" -ne 0 ] || fail "a run that failed had status 0"
[ "$(state)" = "$before" ] || fail "a failed run changed build/publish"
grep -q 'the logs are in' <<<"$said" || fail "a failed run hid its logs: $said"

# holds FOLDER VERSION...: FOLDER's repositories, signed by the owner's key,
# hold each package of each VERSION and nothing else, the newest version's
# the same bytes as the release's files beside them.
holds() {
  local f got want
  rm -rf "$work/taken"
  copy_repositories "$1" "$work/taken" "$keys/-openpgp-owner.pgp" || return 1
  got=$(cd "$work/taken" && find apt/pool rpm -name '*.deb' -o -name '*.rpm' |
    sed 's|.*/||' | LC_ALL=C sort)
  want=$(for v in "${@:2}"; do for p in $(architectures cpu) catalog; do
    made_by "$p" "$v"; done; done | grep -E '\.(deb|rpm)$' | LC_ALL=C sort)
  [ "$got" = "$want" ] || { echo "holds $got, not $want"; return 1; }
  for f in $(cd "$1" && ls ./*.deb ./*.rpm); do
    cmp "$1/$f" "$(find "$work/taken" -name "${f#./}")"
  done
}

# One that succeeds replaces the earlier release, and nothing else; each
# row and Windows, each chroot from the cache where it is there, by the
# same prerequisites.sh. With the owner's OpenPGP key, it has the
# repositories of its packages, and what users copy to use them.
run_release PIDRECORD_MINISIGN_KEY=-minisign.key PIDRECORD_OPENPGP_KEY=-openpgp-owner.key \
  PIDRECORD_URL=$url/ --
[ "$status" -eq 0 ] || fail "the release: status $status, said: $said"
if [ -e "$old" ] || [ -e "$old.spdx.json" ]; then
  fail "the earlier release stayed beside the new one"
fi
if [ ! -e "$repo/build/publish/notes.txt" ] || [ ! -d "$repo/build/publish/mine" ]; then
  fail "the release removed the user's files"
fi
for f in SHA256SUMS SHA256SUMS.minisig "$(artifact zip "$version")"; do
  [ -e "$repo/build/publish/$f" ] || fail "the release lacks $f"
done
holds "$repo/build/publish" "$version" || fail "the repositories, as above"
for f in keyring armored sources repo; do
  grep -q " $(artifact $f)\$" "$repo/build/publish/SHA256SUMS" ||
    fail "SHA256SUMS lacks $(artifact $f)"
done
cmp -s "$keys/-openpgp-owner.pgp" "$repo/build/publish/$(artifact keyring)" ||
  fail "$(artifact keyring) is not the owner's public key"
armored=$repo/build/publish/$(artifact armored)
{ [ "$(head -n1 "$armored")" = '-----BEGIN PGP PUBLIC KEY BLOCK-----' ] &&
  gpg --dearmor <"$armored" 2>/dev/null | cmp -s "$keys/-openpgp-owner.pgp" -; } ||
  fail "${armored##*/} is not the owner's public key, ASCII-armored"
for line in "sources URIs: $url/apt" "sources Signed-By: /usr/share/keyrings/$(artifact keyring)" \
  "repo baseurl=$url/rpm" "repo gpgkey=file:///usr/share/keyrings/$(artifact keyring)" \
  "repo repo_gpgcheck=1" "repo gpgcheck=1"; do
  grep -qxF -- "${line#* }" "$repo/build/publish/$(artifact "${line%% *}")" ||
    fail "$(artifact "${line%% *}") lacks ${line#* }"
done
[ "$(calls 'release_job.sh workflow ')" -eq $((rows + 1)) ] ||
  fail "$(calls 'release_job.sh workflow ') workflows for $rows rows and Windows"
# Made again, the repositories and their signatures are the same bytes.
cp -a "$repo/build/publish" "$work/first"
run_release PIDRECORD_MINISIGN_KEY=-minisign.key PIDRECORD_OPENPGP_KEY=-openpgp-owner.key \
  PIDRECORD_URL=$url --
[ "$(calls variant=apt)" -eq 0 ] || fail "cached chroots were made again"
for f in apt rpm "$(artifact keyring)" SHA256SUMS; do
  diff -r "$work/first/$f" "$repo/build/publish/$f" >/dev/null ||
    fail "$f differs when made again"
done

# A verification rebuilds the release and finds each file the same, with
# the owner's key; a fault planted in a copy it finds, or refuses it before
# any chroot. (The stand-in rebuilds what it built.) The release as it is
# published: without the user's files beside it in build/publish.
published=$work/published
mkdir "$published" && rm -r "$repo/build/publish/mine" "$repo/build/publish/notes.txt"
cp -a "$repo/build/publish/." "$published"
run_release PIDRECORD_MINISIGN_PUB=-minisign.pub -- --verify "$published"
if [ "$status" -ne 0 ] || [ "$(grep -c ': same' <<<"$told")" -ne \
  "$(find "$published" -type f | wc -l)" ]; then
  fail "the verification: status $status, told: $told, said: $said"
fi
# It took the chroots of the versions that it needs from the release's.
[ "$(calls variant=apt)" -eq 0 ] ||
  fail "the verification made $(calls variant=apt) chroots that the release had made"
info=$(artifact buildinfo "$version" amd64) deb=$(artifact deb "$version" amd64)
plant() { # a command, run in a copy of the release (or of FOLDER), which it sets
  copy=$(mktemp -d -p "$work") && cp -a "${2:-$published}/." "$copy"
  (cd "$copy" && eval "$1")
}
resign() { # a key's name [a time]: the copy's Release made anew, its indices
  # signed by it (then)
  local home sign
  home=$(mktemp -d)
  sign=(gpg --homedir "$home" --batch -q --yes ${2:+--faked-system-time "$2!"})
  "${sign[@]}" --import <"$keys/$1.key"
  rm apt/dists/stable/InRelease apt/dists/stable/Release.gpg
  (cd apt && apt-ftparchive release dists/stable >"$home/Release")
  mv "$home/Release" apt/dists/stable/Release
  "${sign[@]}" --clearsign -o apt/dists/stable/InRelease apt/dists/stable/Release
  "${sign[@]}" -a --detach-sign -o apt/dists/stable/Release.gpg apt/dists/stable/Release
  "${sign[@]}" -a --detach-sign rpm/repodata/repomd.xml
  gpgconf --homedir "$home" --kill all && rm -rf "$home"
}
resum() { write_sums . "$version"; } # the copy's sums anew, unsigned
ins() { # an entry put first into the copy's amd64 .buildinfo's packages
  awk -v e="$1" '{ print } /^Installed-Build-Depends:$/ { print e }' \
    "$info" >"$info.new" && mv "$info.new" "$info"
}
# Unsigned, "same" is said with what it does not show.
plant "rm SHA256SUMS.minisig"
run_release -- --verify "$copy"
if [ "$status" -ne 0 ] || [[ $(tail -n1 <<<"$told") != unsigned:*"not who made them" ]]; then
  fail "an unsigned release: status $status, told: $told, said: $said"
fi
changed() { # a command run in the copy's x86-64 files alone, which are
  # then recorded anew in their .buildinfo, and the sums made anew
  mkdir amd64 && mv ./*_amd64.* ./*x86_64* amd64 && (cd amd64 && eval "$1") &&
    rm amd64/*.buildinfo && (cd "$repo" && write_buildinfo "$copy/amd64" amd64) &&
    mv amd64/* . && rmdir amd64 && resum
}
plant "changed 'echo x >>$deb'"
run_release -- --verify "$copy"
if [ "$status" -eq 0 ] || ! grep -qx "$deb: differs" <<<"$told"; then
  fail "a package changed, with its sums: status $status, told: $told"
fi
# An RPM signed anew by another key, recorded anew as built: the
# rebuild takes the signature, whose key the catalog job refuses.
rpm=$(artifact rpm "$version" x86_64)
plant "changed 'SOURCE_DATE_EPOCH=$made rpm_signed $rpm \"\$keys/-openpgp-other.key\" \"\"'"
run_release -- --verify "$copy"
if [ "$status" -eq 0 ] || ! grep -q "$rpm is not signed by a key of" <<<"$said"; then
  fail "an RPM signed by another key: status $status, said: $said"
fi
# Hostile releases: each refused before any chroot, in the line named
# (grep -E, in what it printed), printing no control character, and with
# the canary file, if any, that the planted text would make if it ran,
# never made. @ is the copy, with the edit done in it.
echo mine >"$work/secret" && chmod 600 "$work/secret"
while IFS='|' read -r what settings dir edit named canary; do
  read -ra settings <<<"$settings"
  plant "$edit" || { fail "$what: the edit failed"; continue; }
  run_release "${settings[@]}" -- --verify "${dir//@/$copy}"
  out="$told$said"
  if [ "$status" -eq 0 ] || ! grep -qE -- "$named" <<<"$out" || [ -s "$log" ] ||
    [ -e "$canary" ] || grep -q '[[:cntrl:]]' <<<"${out//[$'\n\t']/}"; then
    fail "verified $what: status $status, told: $told, said: $said;" \
      "$(wc -l <"$log") calls$([ ! -e "$canary" ] || echo ", $canary made")"
  fi
done <<END
a package changed|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|echo x >>$deb|SHA256SUMS does not hold|-
a .buildinfo left out||@|rm $info && resum|lacks $info|-
a signature by another key|PIDRECORD_MINISIGN_PUB=-locked-minisign.pub|@|:|not a signature by|-
a fake signature, without the key||@|echo 'untrusted comment: not a signature at all' >SHA256SUMS.minisig|is signed: name|-
an empty DIR|||:|--verify takes|-
a DIR that is not there||$work/none|:|--verify takes|-
a name that begins with -||@|ins ' -oDPkg::Pre-Invoke::=touch\${IFS}$work/canary-1;# (= 1),' && resum|line [0-9]+: not " NAME|$work/canary-1
a blank in a version||@|ins ' cmake (= 1 -oDPkg::Pre-Invoke::=touch\${IFS}$work/canary-2;),' && resum|line [0-9]+: not " NAME|$work/canary-2
xargs' quotes in a version||@|ins " cmake (= 1 '-oDPkg::Pre-Invoke::=touch $work/canary-3')," && resum|line [0-9]+: not " NAME|$work/canary-3
a quote in a version||@|ins " cmake (= 1')," && resum|line [0-9]+: not " NAME|-
a version that is not Debian's||@|ins " cmake (= a1)," && resum|version a1 is not by Debian|-
escapes in a version||@|ins " cmake (= 1\$(printf '\\033]0;pwned\\a\\033[2J'))," && resum|line [0-9]+: not " NAME|-
escapes in a checksum line||@|printf ' 0 0 \\033[2Jx\\n' >l && sed -i '/^Checksums-Sha256:/r l' $info && rm l && resum|which is not there|-
a file covered twice||@|sed -i '/^Checksums-Sha256:/{n;p}' $info && resum|covers [^ ]+ twice|-
a ZIP that unpacks past a release's largest||@|truncate -s \$((largest + 1)) pidrecord.exe && rm $(artifact zip "$version") && zip -q $(artifact zip "$version") pidrecord.exe && rm pidrecord.exe && resum|unpacks to more than|-
an architecture that is an option||@|ins ' musl-dev:--force-all (= 1),' && resum|line [0-9]+: not " NAME|-
entries of another shape||@|sed -i 's/ (= / (>= /' $info && resum|line [0-9]+: not " NAME|-
a mismatched Architecture||@|sed -i 's/^Architecture: amd64\$/& all/' $info && resum|not "Architecture: amd64"|-
an extra .buildinfo, not listed||@|cp $info zz.buildinfo && resum|^zz.buildinfo: not part of the release|-
files that are not the release's||@|touch install.sh $deb.asc && resum|^$deb.asc: not part of the release|-
a name that moves the cursor||@|touch "\$(printf '\\033[2K\\r')x" && resum|not part of the release|-
a symlinked MSI|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|ln -sf $work/secret $(artifact msi "$version")|no $(artifact msi "$version") that is a regular file|-
a .buildinfo that is a device|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|ln -sf /dev/zero $info|no $info that is a regular file|-
a checksum line with ../||@|sed -i '/^Checksums-Sha256:/a\ 0 0 ../../../../dev/zero' $info && resum|a path|-
repositories signed by another key|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|resign -openpgp-other|holds no repositories whose indices the owner's key signed|-
repositories signed by a key since expired, its keyring||@|resign -openpgp-expired $((made - 86400)) && cp "$keys/-openpgp-expired.pgp" $(artifact keyring) && resum|holds no repositories whose indices the owner's key signed|-
an RPM index without its signature|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|rm rpm/repodata/repomd.xml.asc|no rpm/repodata/repomd.xml.asc that is a regular file|-
no Release|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|rm apt/dists/stable/Release|no apt/dists/stable/Release that is|-
no Release.gpg|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|rm apt/dists/stable/Release.gpg|no apt/dists/stable/Release.gpg that is|-
no Packages.gz|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|rm apt/dists/stable/main/binary-amd64/Packages.gz|no apt/dists/stable/main/binary-amd64/Packages.gz that is|-
a package that the index lists left out|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|rm apt/pool/$deb|^apt/pool/$deb: missing|-
a Release that is not InRelease's text|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|cp apt/dists/stable/InRelease i && sed -i 's/^Description: .*/& x/' apt/dists/stable/main/binary-amd64/Packages && resign -openpgp-owner && mv i apt/dists/stable/InRelease|holds no repositories whose indices the owner's key signed|-
text before InRelease's signed block|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|sed -i '1i Extra: junk' apt/dists/stable/InRelease|InRelease holds text outside its signed block|-
text after InRelease's signature|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|echo 'curl x' >>apt/dists/stable/InRelease|InRelease holds text outside its signed block|-
a signature of another name|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|cp rpm/repodata/repomd.xml.asc rpm/repodata/repomd.xml.gpg|^rpm/repodata/repomd.xml.gpg: not part of the release|-
a minisign signature in the trees|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|echo 'curl x' >rpm/repodata/install.sh.minisig|^rpm/repodata/install.sh.minisig: not part of the release|-
sparse files and hard links in the trees|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|for i in 1 2 3; do truncate -s 16M rpm/repodata/s\$i && ln apt/pool/$deb rpm/repodata/l\$i; done|^rpm/repodata/s1: not part of the release|-
a name with a leading blank|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|touch " $deb"|^..$deb: not part of the release|-
a name with a newline|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|touch "\$(printf 'a\\nb')"|a\\\\nb': not part of the release|-
a folder with a newline in its name|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|mkdir -p "\$(printf 'x\\ny')/apt" && cp -r apt/pool "\$(printf 'x\\ny')/apt"|x\\\\ny': not part of the release|-
a Packages entry with a wrong size|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|sed -i "/_amd64[.]deb$/,/^$/s/^Size: .*/&1/" apt/dists/stable/main/binary-amd64/Packages && resign -openpgp-owner|apt/pool/$deb is not there as its index gives it|-
a package of other bytes in the pool|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|echo x >>apt/pool/$deb|apt/pool/$deb is not there as its index gives it|-
a path in a Packages entry|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|sed -i 's,^Filename: pool/,&../,' apt/dists/stable/main/binary-amd64/Packages && resign -openpgp-owner|binary-amd64/Packages lists a package that is not a release's|-
a symlinked package in the pool|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|ln -sf $work/secret apt/pool/$deb|no apt/pool/$deb that is a regular file|-
a file that the repositories do not hold|PIDRECORD_MINISIGN_PUB=-minisign.pub|@|touch apt/install.sh|^apt/install.sh: not part of the release|-
END
echo '# changed' >>"$repo/prerequisites.sh" && git commit -qam changed
run_release --
[ "$(calls variant=apt)" -eq $((rows + 1)) ] ||
  fail "$(calls variant=apt) chroots made by a changed prerequisites.sh"
# next [VERSION]: a new newest CHANGELOG entry, of 9.9.9 or VERSION.
next() { sed -i "1s/^/pidrecord (${1:-9.9.9}) unstable; urgency=medium\n\n  * Next.\n\n -- \
Jo <jo@example.org>  $(date -R)\n\n/" "$repo/CHANGELOG"; }
# Without COMMIT, a tree that differs from HEAD is refused, before anything
# is built; a new CHANGELOG entry not yet committed is the usual one.
next
run_release --
if [ "$status" -eq 0 ] || ! grep -q 'commit first, or name COMMIT' <<<"$said" ||
  [ -s "$log" ]; then
  fail "an uncommitted entry: status $status, said: $said; $(wc -l <"$log") calls"
fi
git checkout -q CHANGELOG
# Named, the rows are the commit's, not the working tree's.
sed -i "/^$cpu /{p;s/^$cpu /zz /}" "$repo/cmake/architectures"
run_release -- HEAD
[ "$(calls 'release_job.sh workflow ')" -eq $((rows + 1)) ] ||
  fail "a row added but not committed was released"
git checkout -q cmake/architectures

# The next version extends the published repositories, and keeps every
# earlier package in them. Repositories that another key signed are refused
# before any chroot; one that holds a package of the new version with other
# bytes, by the catalog job.
next && git commit -qam next
owned=(PIDRECORD_OPENPGP_KEY=-openpgp-owner.key "PIDRECORD_URL=$url")
run_release "${owned[@]}" PIDRECORD_REPOSITORIES="$published" --
[ "$status" -eq 0 ] || fail "extending the repositories: status $status, said: $said"
holds "$repo/build/publish" "$version" 9.9.9 ||
  fail "the extended repositories, as above"
cp -a "$repo/build/publish" "$work/extended"
plant "resign -openpgp-other"
run_release "${owned[@]}" PIDRECORD_REPOSITORIES="$copy" --
if [ "$status" -eq 0 ] || [ -s "$log" ] ||
  ! grep -q "^$copy: holds no repositories whose indices the owner's key signed" <<<"$said"; then
  fail "repositories of another key: status $status, said: $(tr "\n" "~" <<<"$said")"
fi
plant "truncate -s 16M rpm/repodata/s1"
run_release "${owned[@]}" PIDRECORD_REPOSITORIES="$copy" --
if [ "$status" -eq 0 ] || [ -s "$log" ] ||
  ! grep -q "^rpm/repodata/s1: not part of the release" <<<"$said"; then
  fail "repositories with a file of no index: status $status, said: $said"
fi
mkdir "$work/clash" && cp "$published/$deb" "$work/clash/$(artifact deb 9.9.9 amd64)"
cp "$published/$deb" "$work/clash"
SOURCE_DATE_EPOCH=$made write_repositories "$work/clash" none "$keys/-openpgp-owner.pgp" \
  "$url" "$keys/-openpgp-owner.key" 2>/dev/null
run_release "${owned[@]}" PIDRECORD_REPOSITORIES="$work/clash" --
clash="$(artifact deb 9.9.9 amd64) is in the repositories already, with other bytes"
if [ "$status" -eq 0 ] || ! grep -qF -- "$clash" <<<"$said"; then
  fail "a package of the same name with other bytes: status $status, said: $said"
fi

# Repositories that lack the previous entry's version, as an older tree
# does, are refused before any chroot.
next 9.9.10 && git commit -qam later
run_release "${owned[@]}" PIDRECORD_REPOSITORIES="$published" --
if [ "$status" -eq 0 ] || [ -s "$log" ] ||
  ! grep -q "holds no pidrecord 9.9.9, the CHANGELOG's previous entry" <<<"$said"; then
  fail "repositories of an older tree: status $status, said: $said"
fi

# Keys change with an overlap: with the owner's key and another, the
# owner's first, the indices carry both signatures, so that a release with
# either alone extends them, and the RPMs the first key's, which users hold.
run_release PIDRECORD_OPENPGP_KEY=-openpgp-owner-and-other.key "PIDRECORD_URL=$url" \
  PIDRECORD_REPOSITORIES="$work/extended" --
[ "$status" -eq 0 ] || fail "a release with two keys: status $status, said: $said"
for k in owner other; do
  copy_repositories "$repo/build/publish" "$work/taken-$k" "$keys/-openpgp-$k.pgp" ||
    fail "the $k key alone does not take the repositories signed with two keys"
done
first=$(gpg --show-keys --with-colons "$keys/-openpgp-owner.pgp" | awk -F: '$1 == "pub" { print tolower($5) }')
# (rpm takes a quote in a path for its own: the name alone, from its folder.)
rpm=$(artifact rpm 9.9.10 x86_64)
signer=$( (cd "$repo/build/publish" && rpm -qpi "$rpm") 2>/dev/null |
  sed -n 's/^Signature .*Key ID //p') || :
[ "$signer" = "$first" ] || fail "$rpm of a release with two keys is signed by" \
  "'$signer', not $first"

# copy_files copies nothing when what it is to take is past a release's
# bounds: in bytes (a sparse file and its hard links, each counted at its
# full size) or in number.
while IFS='|' read -r what files size; do
  from=$(mktemp -d -p "$work") to=$work/taken-all
  (cd "$from" && seq 0 "$files" | xargs touch && truncate -s "$size" 0 &&
    for i in $(seq "$((size ? files : 0))"); do ln -f 0 "$i"; done && ls) >"$work/list"
  copy_files "$from" "$to" "$work/list" 2>/dev/null && fail "copy_files took $what"
  [ ! -e "$to" ] || fail "copy_files copied files of $what"
done <<END
more bytes|$((total / largest))|$largest
more files|$most|0
END

# write_sums and write_buildinfo vouch for nothing that is not there,
# whoever calls them: each named refuses the files (a trailing / a folder, @
# a dangling symbolic link) and writes nothing.
while IFS='|' read -r what names refusers; do
  sums=$(mktemp -d -p "$work")
  for f in $names; do
    case $f in
    */) mkdir "$sums/$f" ;;
    *@) ln -s "$work/none" "$sums/${f%@}" ;;
    *) echo x >"$sums/$f" ;;
    esac
  done
  for refuser in $refusers; do
    if [ "$refuser" = write_sums ]; then (write_sums "$sums" "$version")
    else (cd "$repo" && write_buildinfo "$sums" amd64); fi 2>/dev/null &&
      fail "$refuser took $what"
    [ -z "$(find "$sums" -name SHA256SUMS -o -name '*.buildinfo')" ] ||
      fail "$refuser left a file for $what"
  done
done <<END
no package||write_sums
a package without its SBOM|$deb|write_sums
a package that cannot be read|$(artifact zip "$version")/ $(artifact zip "$version").spdx.json|write_sums write_buildinfo
a dangling symbolic link|$deb@ $deb.spdx.json|write_sums write_buildinfo
a folder in dist|made/ $deb $deb.spdx.json|write_buildinfo
END

echo "release: $failures failures"
[ "$failures" -eq 0 ]
