#!/usr/bin/env bash
# core exports, of its SSH module, exactly the five names the SSH server
# library binds to at load time: the store's internals stay inside.
# Usage: ssh_exports_check.sh CORE_BINARY
set -uo pipefail
want='gSshKeyFileFlag gSwSshKeyV1 gSwSshKeyV2 swSshCheckUser swSshLogin'
# Type names (_ZTI, _ZTS) are not the module's: clang's UBSan exports them for its
# function type checks.
got=$(nm -D --defined-only "$1" | awk '{print $3}' | grep -v '^_ZT[IS]' | grep -i ssh | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$got" != "$want" ]; then
  echo "exported SSH names: want '$want', got '$got'"
  exit 1
fi
ldd "$1" | grep -q libipssh || { echo "core does not load libipssh"; exit 1; }
