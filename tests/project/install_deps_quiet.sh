#!/usr/bin/env bash
# A machine that has run scripts/install-deps once must not reach apt again: scripts/run,
# scripts/try and scripts/test call it at every start, and each apt call costs seconds and,
# for a user who is not root, a sudo password prompt. A name dpkg never reports as installed
# (a virtual package, a misspelling) would bring apt back on every run. apt and sudo are
# replaced by stand-ins that record any call.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
stubs=$(mktemp -d "${TMPDIR:-/tmp}/quillora-apt-stubs.XXXXXX")
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 99\n' "$tool" "$stubs" >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
# dpkg-query is let through but counted: one query a package cost every start tens of seconds
# on a busy machine.
real_query=$(command -v dpkg-query)
printf '#!/bin/sh\necho x >>"%s/queries"\nexec "%s" "$@"\n' "$stubs" "$real_query" >"$stubs/dpkg-query"
chmod +x "$stubs/dpkg-query"

status=0
PATH="$stubs:$PATH" "$top/scripts/install-deps" || status=$?
if [ -s "$stubs/calls" ] || [ "$status" -ne 0 ]; then
  echo "scripts/install-deps reached the package manager although it ran before (exit $status):" >&2
  cat "$stubs/calls" >&2 2>/dev/null || true
  "$top/scripts/install-deps" --check || true
  exit 1
fi

queries=$(wc -l <"$stubs/queries" 2>/dev/null || echo 0)
if [ "$queries" -ne 1 ]; then
  echo "scripts/install-deps asked dpkg-query $queries times; one query must cover every package" >&2
  exit 1
fi

# Only install-deps may call apt: the other scripts go through it.
if grep -l -E '(^|[^-])apt(-get)?[[:space:]]' "$top"/scripts/* "$top"/.ci/* | grep -v '/scripts/install-deps$'; then
  echo "the scripts above call apt themselves instead of scripts/install-deps" >&2
  exit 1
fi
echo "no package call"
