#!/usr/bin/env bash
# Installs what the build, the device and the tests need, from Debian's packages only.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libcjson-dev libssl-dev libnl-3-dev libnl-route-3-dev libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 iptables busybox util-linux procps psmisc curl openssl python3
  wpasupplicant chrony
  wireless-regdb  # regulatory.db, the source of tools/region/REG_DOMAIN*
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Package scripts must not start host services (chrony's would steer the host's
  # clock): a policy that refuses every start, removed again only if ours.
  policy=/usr/sbin/policy-rc.d ours=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    ours=1
  fi
  had_chronyd=0
  pgrep -x chronyd >/dev/null && had_chronyd=1
  rc=0
  $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" || rc=$?
  ((ours)) && $sudo rm -f "$policy"
  # The tests run chronyd only on the device's LAN side, never on the host.
  if ((!had_chronyd)) && pgrep -x chronyd >/dev/null; then
    echo "setup: the chrony package started chronyd on the host; stopping it" >&2
    $sudo pkill -x chronyd
    rc=1
  fi
  exit $rc
fi
