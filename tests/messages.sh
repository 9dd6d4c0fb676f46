#!/usr/bin/env bash
# The messages that the program's sources can print on standard error, one
# a line as "HOW TEXT": HOW is perror (TEXT its prefix, to which the C
# library adds ": " and the reason), fputs or fprintf (TEXT its format, a %s
# where the caller's word goes). Every check that matches the program's
# messages takes them from here, so that a message renamed in the sources
# is renamed in the checks.
# Usage: tests/messages.sh SOURCES
set -euo pipefail
# (Here-strings, not process substitution: a bare chroot may have no
# /dev/fd.)
cat "$1"/*.cpp | tr '\n' ' ' |
  grep -oE '(perror\(|fputs\(|fprintf\(stderr,)[[:space:]]*"[^"]*"' |
  sed -E 's/^(perror|fputs|fprintf)[^"]*"(.*)"$/\1 \2/; s/\\n$//' | sort -u
