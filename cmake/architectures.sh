# shellcheck shell=bash
# Sourced by the scripts that read cmake/architectures, by the column names
# of its first line that is not a comment, and ask which rows this Debian
# carries. A row without a column for each of the header's stops every
# reader, by name.

# architectures COLUMN...: those columns of every row, a line a row.
# architectures -row CPU: each column of that row, a line "name value".
architectures() {
  awk -v want="$*" '
    /^#/ { next }
    !columns { for (i = 1; i <= NF; i++) { column[$i] = i; name[i] = $i }
      columns = NF; n = split(want, w, " "); next }
    NF != columns { print "cmake/architectures: the row " $1 " has " NF \
      " columns, not the " columns " of its header" | "cat >&2"; bad = 1; exit 1 }
    w[1] == "-row" { if ($1 == w[2])
        for (i = 1; i <= NF; i++) out = out name[i] " " $i "\n"
      next }
    { for (i = 1; i <= n; i++) {
        if (!(w[i] in column)) {
          print "cmake/architectures: no column " w[i] | "cat >&2"; bad = 1; exit 1 }
        out = out $column[w[i]] (i < n ? " " : "\n")
      } }
    END { if (!bad) printf "%s", out }' "$architectures_table"
}
# (Found now, as the caller may change folders.)
architectures_table=$(realpath "${BASH_SOURCE[0]%/*}/architectures")

# this_debian: the Debian version of the table's debian column that this
# machine counts as: the newest there not newer than its VERSION_ID or, on
# testing and unstable, which have none, than debian.csv's number for its
# codename.
this_debian() {
  local version
  # shellcheck source=/dev/null
  version=$(. /etc/os-release 2>/dev/null && [ "${ID-}" = debian ] &&
    if [ -n "${VERSION_ID-}" ]; then echo "${VERSION_ID%%.*}"; else
      awk -F, -v c="${VERSION_CODENAME-}" '$3 == c { print $1 }' \
        /usr/share/distro-info/debian.csv 2>/dev/null | grep . || echo 999
    fi) || return 0
  architectures debian | tr , '\n' | sort -n |
    awk -v v="$version" '$1 <= v + 0 { r = $1 } END { print r }'
}

# built_here DEBIAN: whether this machine counts as one of the Debian
# versions DEBIAN of a row's debian column, whose musl builds the row.
built_here() { [[ ,$1, == *,$(this_debian),* ]]; }
# codename N: Debian N's codename, from distro-info-data's table of them.
codename() {
  awk -F, -v n="$1" '$1 == n { print $3 }' /usr/share/distro-info/debian.csv |
    grep . || { echo "distro-info-data names no Debian $1: install it," \
      "or update it" >&2; return 1; }
}

# left_out WHO: one line naming the rows not carried here, by their cpu.
left_out() {
  local rows
  rows=$(architectures cpu debian | while read -r cpu debian; do
    built_here "$debian" || echo "$cpu"; done | tr '\n' ' ')
  # shellcheck source=/dev/null
  [ -z "$rows" ] || echo "$1: leaves out ${rows% }:" \
    "$(. /etc/os-release 2>/dev/null; echo "${PRETTY_NAME-this system}")" \
    "has no musl for them (cmake/architectures)"
}
