#!/usr/bin/env bash
# What dpkg says of a package decides whether scripts/install-deps asks apt for it: a package
# held at its version is installed (asking apt for it on every start would prompt for sudo
# for nothing), while a half-configured one, one removed but for its configuration, one dpkg
# does not know and one installed only for another architecture are missing. dpkg-query is a
# stand-in that answers for one package as each case says and "installed" for all the others;
# apt and sudo are stand-ins that fail, so nothing is ever installed.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
stubs=$(mktemp -d "${TMPDIR:-/tmp}/quillora-dpkg-stubs.XXXXXX")
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\nexit 99\n' >"$stubs/$tool"
  chmod +x "$stubs/$tool"
done
native=$(dpkg --print-architecture)
foreign=i386
[ "$native" != i386 ] || foreign=amd64
# Every name is answered as installed for this machine, except the case's package, which gets
# the case's lines (none: dpkg does not know it).
# The answer follows the format asked for: a package, perhaps its architecture, its status.
cat >"$stubs/dpkg-query" <<STUB
#!/bin/bash
with_arch=0
for arg in "\$@"; do
  case "\$arg" in -f=*Architecture*) with_arch=1 ;; esac
done
answer() {
  if [ "\$with_arch" -eq 1 ]; then
    printf '%s\\n' "\$1"
  else
    printf '%s\\n' "\$1" | cut -d' ' -f1,3-
  fi
}
for name in "\$@"; do
  case "\$name" in -*) continue ;; esac
  if [ "\$name" = quillora-probe ]; then
    while IFS= read -r line; do
      [ -z "\$line" ] || answer "\$line"
    done <<<"\$PROBE_LINES"
  else
    answer "\$name $native install ok installed"
  fi
done
STUB
chmod +x "$stubs/dpkg-query"

failures=0
check() {
  local what=$1 expected=$2 lines=$3 status=0 out
  out=$(PROBE_LINES=$lines PATH="$stubs:$PATH" "$top/scripts/install-deps" --check quillora-probe 2>&1) ||
    status=$?
  local verdict=present
  if [ "$status" -ne 0 ]; then
    if [[ "$out" == *"missing Debian packages: quillora-probe"* ]]; then
      verdict=missing
    else
      verdict="status $status: $out"
    fi
  fi
  if [ "$verdict" != "$expected" ]; then
    echo "$what: $expected expected, got $verdict" >&2
    failures=$((failures + 1))
  fi
}
check "installed" present "quillora-probe $native install ok installed
"
check "held at its version" present "quillora-probe $native hold ok installed
"
check "for every architecture" present "quillora-probe all install ok installed
"
check "for this and another architecture" present "quillora-probe $native install ok installed
quillora-probe $foreign install ok installed
"
check "half-configured for another architecture" present "quillora-probe $foreign install ok half-configured
quillora-probe $native install ok installed
"
check "half-configured" missing "quillora-probe $native install ok half-configured
"
check "half-installed" missing "quillora-probe $native install reinstreq half-installed
"
check "removed but its configuration" missing "quillora-probe $native deinstall ok config-files
"
check "only for another architecture" missing "quillora-probe $foreign install ok installed
"
check "unknown to dpkg" missing ""
[ "$failures" -eq 0 ] || exit 1
echo "every status read as dpkg means it"
