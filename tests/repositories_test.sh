#!/usr/bin/env bash
# A release's repositories as users reach them, with the real clients. The
# release in RELEASE, made with the OpenPGP key KEY and PIDRECORD_URL an
# address on this machine's loopback, is served there over HTTP. First its
# repositories must hold each of its packages with the size and SHA-256
# that the signed indices give. Then the next version, built here from a
# scratch CHANGELOG entry, extends them as a release does. apt, in a fresh
# chroot of each Debian release that cmake/architectures names: the
# README's lines install pidrecord, which works; the next version comes
# with an upgrade, and the earlier one can still be installed; an update
# fails on a Packages file changed after signing, and on a key other than
# the one in Signed-By. dnf, on this machine in a root of its own: an
# install, the upgrade, and a repomd.xml changed after signing refused.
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

# The next version, for x86-64, made here and added as a release adds it.
next=$(awk -F. '{ print $1 "." $2 "." $3 + 1 }' <<<"$version")
mkdir "$work/tree" "$work/next"
copy_tree "$work/tree"
(cd "$work/tree" && date=$(date -u -R -d "@$(($(changelog_epoch) + 86400))") &&
  sed -i "1s/^/pidrecord ($next) unstable; urgency=medium\n\n  * Next.\n\n -- \
Jo <jo@example.org>  $date\n\n/" CHANGELOG &&
  export PIDRECORD_ARCH=x86_64 &&
  cmake --preset linux -DBUILD_TESTING=OFF >/dev/null &&
  cmake --build --preset linux >/dev/null && cpack --preset linux >/dev/null &&
  cp build/dist/*.deb build/dist/*.rpm "$work/next" &&
  SOURCE_DATE_EPOCH=$(changelog_epoch) write_repositories "$work/next" \
    "$work/taken" "$release/$(artifact keyring)" "$url" "$key") 2>/dev/null

# serve FOLDER: the repositories that the address serves from now on.
mkdir "$work/site"
cp "$release/$(artifact keyring)" "$work/site"
serve() { ln -sfn "$1/apt" "$work/site/apt" && ln -sfn "$1/rpm" "$work/site/rpm"; }
serve "$release"
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" \
  >/dev/null 2>&1 &
server=$!
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do sleep 0.2; done
# Faults, each in a copy of the next version's repositories.
for fault in packages repomd; do
  cp -a "$work/next" "$work/$fault"
done
packages=$work/packages/apt/dists/stable/main/binary-amd64/Packages
sed -i '0,/^Size: /s/^Size: .*/&0/' "$packages" && gzip -9nkf "$packages"
sed -i 's/<revision>/&1/' "$work/repomd/rpm/repodata/repomd.xml"
# Another key, where Signed-By names the owner's.
throwaway_openpgp_keys "$work" "$(changelog_epoch)"

# The README's block of shell lines that holds TEXT.
readme() { awk -v t="$1" '/^```sh$/ { b = ""; on = 1; next }
  on && /^```$/ { if (index(b, t)) printf "%s", b; on = 0 } on { b = b $0 "\n" }' README.md; }
readme sources.list.d >"$work/apt-lines"
cp "$release/$(artifact keyring)" "$release/$(artifact sources)" "$work"
# In the chroot, as root, whose shell has no sudo: each step, its status;
# a failure is named with the last lines that its step printed.
cat >"$work/in-chroot" <<'END'
set -u
root=$1 work=$2 version=$3 next=$4
run() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  bash -c 'sudo() { "$@"; }; cd /root && '"$1" >"$work/step.log" 2>&1; }
said() { tail -n 2 "$work/step.log" | tr '\n' ' '; }
installed() { chroot "$root" dpkg-query -W -f '${Version}' pidrecord; }
cp "$work"/pidrecord* "$root/root/"
run "$(cat "$work/apt-lines")" || echo "FAIL: the README's lines for apt: $(said)"
run 'mkdir d && pidrecord checkpoint d && pidrecord restore d && od -An -tx1 d/pid |
  grep -qx " 2d 31 0a"' || echo "FAIL: the installed pidrecord: $(said)"
ln -sfn "$work/next/apt" "$work/site/apt"
if ! run 'apt-get update -qq && apt-get upgrade -y -qq' || [ "$(installed)" != "$next" ]; then
  echo "FAIL: apt-get upgrade gave $(installed), not $next: $(said)"
fi
if ! run "apt-get install -y -qq --allow-downgrades pidrecord=$version" ||
  [ "$(installed)" != "$version" ]; then
  echo "FAIL: pidrecord=$version gave $(installed): $(said)"
fi
ln -sfn "$work/packages/apt" "$work/site/apt"
! run 'rm -rf /var/lib/apt/lists/* && apt-get update -qq' ||
  echo "FAIL: apt-get update took a changed Packages"
ln -sfn "$work/next/apt" "$work/site/apt"
cp "$work/openpgp-other.pgp" "$root/usr/share/keyrings/pidrecord-archive-keyring.pgp"
! run 'rm -rf /var/lib/apt/lists/* && apt-get update -qq' ||
  echo "FAIL: apt-get update took the repositories with another key"
END
for debian in $(architectures debian | tr , '\n' | sort -nu); do
  suite=$(codename "$debian") sources=()
  serve "$release"
  # As the newcomer check, from this machine's sources where they name it.
  while read -r f; do
    [ -z "$f" ] || sources+=("$f")
  done <<<"$(grep -lw "$suite" /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.{list,sources} 2>/dev/null || true)"
  said=$(mmdebstrap --quiet --variant=apt \
    --aptopt='Acquire::Check-Valid-Until "false"' \
    --customize-hook="bash $work/in-chroot \"\$1\" $work $version $next" \
    "$suite" /dev/null "${sources[@]}" 2>&1) || fail "mmdebstrap $suite: $said"
  while read -r line; do
    [ -z "$line" ] || fail "$suite: ${line#FAIL: }"
  done <<<"$(grep '^FAIL: ' <<<"$said" || true)"
done

# dnf, with the .repo as the release gives it.
serve "$release"
mkdir -p "$work/dnf/repos"
cp "$release/$(artifact repo)" "$work/dnf/repos"
dnf() {
  command dnf -y -q --installroot="$work/dnf/root" --releasever=1 \
    --setopt=reposdir="$work/dnf/repos" --setopt=cachedir="$work/dnf/cache" \
    "$@" >>"$work/dnf.log" 2>&1
}
installed() { rpm --root "$work/dnf/root" -q --qf '%{VERSION}' pidrecord; }
dnf install pidrecord || fail "dnf install: $(tail -n 3 "$work/dnf.log")"
mkdir "$work/d"
if ! { "$work/dnf/root/usr/bin/pidrecord" checkpoint "$work/d" &&
  "$work/dnf/root/usr/bin/pidrecord" restore "$work/d"; }; then
  fail "the pidrecord that dnf installed: status $?"
fi
serve "$work/next"
if ! dnf --refresh upgrade || [ "$(installed)" != "$next" ]; then
  fail "dnf upgrade gave $(installed), not $next: $(tail -n 3 "$work/dnf.log")"
fi
serve "$work/repomd"
! dnf --refresh makecache || fail "dnf took a changed repomd.xml"
grep -q 'GPG signature verification error' "$work/dnf.log" ||
  fail "dnf refused a changed repomd.xml for another reason: $(tail -n 3 "$work/dnf.log")"

echo "repositories: $failures failures"
[ "$failures" -eq 0 ]
