#!/usr/bin/env bash
# Installs what the build, the device and the tests need, from Debian's packages only.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libcjson-dev libssl-dev libnl-3-dev libnl-route-3-dev libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 iptables busybox util-linux procps psmisc curl openssl python3
  wpasupplicant chrony rsyslog
  tftpd-hpa  # in.tftpd, the TFTP server of the firmware tests on the LAN side
  wireless-regdb  # regulatory.db, the source of tools/region/REG_DOMAIN*
  net-tools  # route, which the management address runs inside the device
  freeradius freeradius-utils  # the RADIUS server and radclient of the RADIUS client tests on the LAN side
  snmpd snmp  # the SNMP agent core starts in the device; snmpget/snmpset on the LAN side
  python3-aiosmtpd tcpdump  # the log mail's SMTP server on the LAN side, and a look at its wire
  dnsmasq-base  # the name server of the controller client's DNS tests on the LAN side (no service)
  libssh-dev  # the SSH server kit's stand-in is built on libssh's server side
  sshpass python3-paramiko  # SSH clients of the SSH server tests on the LAN side
  openssh-server socat  # the SSH benchmark's reference server and its relay (no host service)
  frr  # the replay benchmark's reference (vtysh into zebra and staticd in a namespace; no host service)
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Package scripts must not start host services (chrony's would steer the host's
  # clock, rsyslog's would take the host's log, tftpd-hpa's would serve the host, freeradius's and
  # snmpd's would answer on the host's ports): a policy that refuses every
  # start, removed again only if ours.
  policy=/usr/sbin/policy-rc.d ours=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    ours=1
  fi
  # The tests run these peers only on the device's LAN side, never on the host.
  peers=(chronyd rsyslogd in.tftpd freeradius snmpd sshd zebra staticd watchfrr)
  declare -A had
  for d in "${peers[@]}"; do pgrep -x "$d" >/dev/null && had[$d]=1; done
  rc=0
  $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}" || rc=$?
  ((ours)) && $sudo rm -f "$policy"
  for d in "${peers[@]}"; do
    if [ -z "${had[$d]:-}" ] && pgrep -x "$d" >/dev/null; then
      echo "setup: a package started $d on the host; stopping it" >&2
      $sudo pkill -x "$d"
      rc=1
    fi
  done
  exit $rc
fi
