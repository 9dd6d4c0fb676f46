#!/usr/bin/env bash
# A release's repositories as users reach them, with the real clients. The
# release in RELEASE, made with the OpenPGP key KEY (A) and PIDRECORD_URL an
# address on this machine's loopback, is served there over HTTP. First its
# repositories must hold each of its packages with the size and SHA-256
# that the signed indices give. Then two next versions, built here from
# scratch CHANGELOG entries, extend them as a release does, by the catalog
# job: the first signed with A and a new key B, the second with B alone.
# In a fresh chroot of each Debian release that cmake/architectures names,
# and of testing, as root: the README's lines for apt install pidrecord and
# its keyring, and upgrades alone bring both next versions, with no
# warning, through the change of keys; the earlier version can still be
# installed; an update fails on a Packages file changed after signing, and
# on indices signed by a key that the user was never given. In the oldest
# release's chroot with its dnf 4, and in testing's with dnf5 and rpm 6,
# both enforcing signatures, before apt: the README's lines for dnf, the
# same upgrades with no "skipped OpenPGP checks", the RPM by rpm -i once
# its armored keys are imported (and not before), and a repomd.xml changed
# after signing, or signed by a key that only the web host serves, refused.
# Usage: tests/repositories_test.sh RELEASE KEY (as root, from the tree)
set -euo pipefail
release=$(realpath "$1") key=$(realpath "$2")
# shellcheck source=cmake/repositories.sh
. cmake/repositories.sh
# shellcheck source=tests/scratch.sh
. tests/scratch.sh
work=$(mktemp -d) server=
trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
version=$(project_version)
url=$(sed -n 's|^URIs: \(.*\)/apt$|\1|p' "$release/$(artifact sources)")
port=${url##*:} && port=${port%%/*}

# Each package of the release is in its repositories, the same bytes.
copy_repositories "$release" "$work/taken" "$release/$(artifact keyring)" ||
  fail "the release's repositories, as above"
for f in "$release"/*.deb "$release"/*.rpm; do
  cmp -s "$f" "$(find "$work/taken" -name "${f##*/}")" ||
    fail "the repositories lack ${f##*/}"
done

# The owner's new key B, and a stranger's, made as the release's were.
throwaway_openpgp_keys "$work" "$(changelog_epoch)" new-
b=$work/new-openpgp-owner.key stranger=$work/new-openpgp-other
cat "$key" "$b" >"$work/both.key"
# patched N: the version N patches after the release's.
patched() { awk -F. -v n="$1" '{ print $1 "." $2 "." $3 + n }' <<<"$version"; }
# next N KEYS EARLIER: the version N patches after the release's, dated N
# days after it, for x86-64, made here and signed with the secret keys in
# the file KEYS, its repositories extended from the folder EARLIER by the
# catalog job, into $work/N/inputs/made.
next() {
  local tree=$work/$1/pidrecord inputs=$work/$1/inputs
  mkdir -p "$tree" "$inputs/made" "$inputs/previous" && copy_tree "$tree"
  (cd "$tree" && date=$(date -u -R -d "@$(($(changelog_epoch) + $1 * 86400))") &&
    sed -i "1s/^/pidrecord ($(patched "$1")) unstable; urgency=medium\n\n  * Next.\n\n -- \
Jo <jo@example.org>  $date\n\n/" CHANGELOG &&
    export PIDRECORD_ARCH=x86_64 &&
    cmake --preset linux -DBUILD_TESTING=OFF -DPIDRECORD_OPENPGP_KEY="$2" &&
    cmake --build --preset linux && cpack --preset linux &&
    cp build/dist/*.deb build/dist/*.rpm build/dist/*.spdx.json "$inputs/made" &&
    bash cmake/keys.sh '' '' '' "$2" "$(changelog_epoch)" >"$inputs/keyring" &&
    cp "$2" "$inputs/key" && cp -r "$3/apt" "$3/rpm" "$inputs/previous" &&
    echo "-DPIDRECORD_OPENPGP_KEY=$inputs/key" >"$inputs/cmake" &&
    echo "$url" >"$inputs/url" && bash cmake/release_job.sh catalog) \
    >"$work/next-$1.log" 2>&1 || fail "version $(patched "$1"): $(tail -n 5 "$work/next-$1.log")"
}
next 1 "$work/both.key" "$work/taken"
next 2 "$b" "$work/1/inputs/made"
next1=$(patched 1) next2=$(patched 2)
n2=$work/2/inputs/made

# serve FOLDER: the repositories that the address serves from now on.
mkdir "$work/site"
serve() { ln -sfn "$1/apt" "$work/site/apt" && ln -sfn "$1/rpm" "$work/site/rpm"; }
serve "$release"
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" \
  >/dev/null 2>&1 &
server=$!
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.2; done
# Faults, each in a copy of the last version's repositories: a Packages and
# a repomd.xml changed after signing, and indices signed by the stranger,
# whose key the web host serves where releases before this one named it.
for fault in packages repomd stranger; do
  cp -a "$n2" "$work/$fault"
done
packages=$work/packages/apt/dists/stable/main/binary-amd64/Packages
sed -i '0,/^Size: /s/^Size: .*/&0/' "$packages" && gzip -9nkf "$packages"
sed -i 's/<revision>/&1/' "$work/repomd/rpm/repodata/repomd.xml"
rm -r "$work/stranger/apt/dists" "$work/stranger/rpm/repodata"
(cd "$work/2/pidrecord" && SOURCE_DATE_EPOCH=$(changelog_epoch) write_repositories \
  "$work/stranger" "$work/2/inputs/previous" "$work/2/inputs/keyring" "$url" \
  "$stranger.key") || fail "the stranger's repositories"
cp "$stranger.pgp" "$work/site/$(artifact keyring)"

# The README's block of shell lines that holds TEXT.
readme() { awk -v t="$1" '/^```sh$/ { b = ""; on = 1; next }
  on && /^```$/ { if (index(b, t)) printf "%s", b; on = 0 } on { b = b $0 "\n" }' README.md; }
readme sources.list.d >"$work/apt-lines"
readme yum.repos.d >"$work/dnf-lines"
cp "$release/$(artifact keyring)" "$release/$(artifact armored)" \
  "$release/$(artifact sources)" "$release/$(artifact repo)" \
  "$release/$(artifact rpm "$version" x86_64)" "$work"
# In the chroot, as root, whose shell has no sudo, and whose dnf answers
# yes, as a user does: each step, its status; a failure is named with the
# last lines that its step printed. DNF names the chroot's dnf, if any.
cat >"$work/in-chroot" <<'END'
set -u
root=$1 work=$2 version=$3 next1=$4 next2=$5 dnf=$6
run() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  bash -c 'sudo() { "$@"; }; dnf() { command '"$dnf"' -y "$@"; }; cd /root && '"$1" \
  >"$work/step.log" 2>&1; }
said() { tail -n 3 "$work/step.log" | tr '\n' ' '; }
serve() { ln -sfn "$1/apt" "$work/site/apt" && ln -sfn "$1/rpm" "$work/site/rpm"; }
works='mkdir -p d && pidrecord checkpoint d && pidrecord restore d &&
  od -An -tx1 d/pid | grep -qx " 2d 31 0a"'
cp "$work"/pidrecord* "$root/root/"
# steps TOOL HOW FOLDER VERSION...: for each FOLDER VERSION, the folder
# served, then HOW run, and VERSION installed of pidrecord and its keyring
# by TOOL's database, with no warning.
steps() {
  local tool=$1 how=$2 got warned='skipped OpenPGP|^[Ww]arning'
  [ "$tool" != apt ] || warned='^W: '
  shift 2
  while [ $# -gt 0 ]; do
    serve "$1"
    run "$how" || echo "FAIL: $tool, $2: $(said)"
    # (dnf 4 warns that rpm enforces signatures, whatever it installs.)
    ! grep -E "$warned" "$work/step.log" | grep -v 'Enforcing GPG signature check' ||
      echo "FAIL: $tool, $2, warned: $(said)"
    if [ "$tool" = apt ]; then
      got=$(chroot "$root" dpkg-query -W -f '${Version} ' pidrecord pidrecord-archive-keyring)
    else
      got=$(chroot "$root" rpm -q --qf '%{VERSION} ' pidrecord pidrecord-archive-keyring)
    fi
    [ "$got" = "$2 $2 " ] || echo "FAIL: $tool gave $got, not $2 of both"
    run "$works" || echo "FAIL: the pidrecord that $tool installed: $(said)"
    shift 2
  done
}
if [ "$dnf" != - ]; then
  mkdir -p "$root/etc/rpm" "$root/etc/dnf/vars"
  echo '%_pkgverify_level all' >"$root/etc/rpm/macros.verify"
  echo 1 >"$root/etc/dnf/vars/releasever"
  mkdir -p "$root/etc/yum.repos.d"
  # rpm -i of the release's RPM, into a database of its own: refused
  # without its keys, taken once the armored ones are imported.
  run 'rpmdb --dbpath /root/db --initdb'
  ! run 'rpm --dbpath /root/db -i --justdb pidrecord-*.rpm' ||
    echo "FAIL: $dnf: rpm -i took an RPM whose key it lacks"
  grep -q 'NOKEY\|not signed\|verify' "$work/step.log" ||
    echo "FAIL: $dnf: rpm -i refused the RPM for another reason: $(said)"
  run 'rpmkeys --dbpath /root/db --import pidrecord-archive-keyring.asc &&
    rpm --dbpath /root/db -i --justdb pidrecord-*.rpm' ||
    echo "FAIL: $dnf: rpm -i with the armored keys: $(said)"
  steps "$dnf" "$(cat "$work/dnf-lines")" "$work/release" "$version"
  steps "$dnf" 'dnf --refresh upgrade' "$work/1/inputs/made" "$next1" \
    "$work/2/inputs/made" "$next2"
  for fault in repomd stranger; do
    serve "$work/$fault"
    ! run 'dnf --refresh makecache' || echo "FAIL: $dnf took the $fault fault"
    grep -q 'signature' "$work/step.log" ||
      echo "FAIL: $dnf refused the $fault fault for another reason: $(said)"
  done
fi
steps apt "$(cat "$work/apt-lines")" "$work/release" "$version"
steps apt 'apt-get update -qq && apt-get upgrade -y -qq' "$work/1/inputs/made" \
  "$next1" "$work/2/inputs/made" "$next2"
if ! run "apt-get install -y -qq --allow-downgrades pidrecord=$version" ||
  [ "$(chroot "$root" dpkg-query -W -f '${Version}' pidrecord)" != "$version" ]; then
  echo "FAIL: pidrecord=$version: $(said)"
fi
for fault in packages stranger; do
  serve "$work/$fault"
  ! run 'rm -rf /var/lib/apt/lists/* && apt-get update -qq' ||
    echo "FAIL: apt-get update took the $fault fault"
done
END
ln -s "$release" "$work/release"
suites=$(for debian in $(architectures debian | tr , '\n' | sort -nu); do
  codename "$debian"; done && echo testing)
for suite in $suites; do
  # The oldest release's dnf 4, as this machine's, and testing's dnf5,
  # whose plugin "local" runs createrepo_c after each transaction; and rpm.
  dnf=- include=()
  [ "$suite" != "$(head -n1 <<<"$suites")" ] || dnf=dnf include=("--include=dnf,rpm")
  [ "$suite" != testing ] || dnf=dnf5 include=("--include=dnf5,rpm,createrepo-c")
  sources=()
  # As the newcomer check, from this machine's sources where they name it.
  while read -r f; do
    [ -z "$f" ] || sources+=("$f")
  done <<<"$(grep -lw "$suite" /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.{list,sources} 2>/dev/null || true)"
  said=$(mmdebstrap --quiet --variant=apt "${include[@]}" \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook="bash $work/in-chroot \"\$1\" $work $version $next1 $next2 $dnf" \
    "$suite" /dev/null "${sources[@]}" 2>&1) || fail "mmdebstrap $suite: $said"
  while read -r line; do
    [ -z "$line" ] || fail "$suite: ${line#FAIL: }"
  done <<<"$(grep '^FAIL: ' <<<"$said" || true)"
done

echo "repositories: $failures failures"
[ "$failures" -eq 0 ]
