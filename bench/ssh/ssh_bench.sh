#!/usr/bin/env bash
# The device's SSH server next to Debian's OpenSSH server, in the same device
# and run, with the same client (paramiko), key type, cipher and MAC; sshd's
# shell relays to the same CLI line service (socat to 127.0.0.1:36). Prints
# the median key login (TCP connect to the CLI prompt) and the time of five
# sessions typing lines at once, and each ratio to sshd (aim: at most 1.5).
# Usage: ssh_bench.sh BUILD_DIR [LOGINS] [LINES]
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../../tests/support/device_e2e.sh"
e2e_init ssh-bench "$1"
LOGINS=${2:-10}
LINES=${3:-100}
AP=192.168.0.254

ssh-keygen -q -t rsa -b 3072 -N '' -f "$WORK/id"
# sshd's files where the device sees them: the run folder's rwfs is /mnt/rwfs.
SSHD=$RUN/rwfs/sshbench DEV_SSHD=/mnt/rwfs/sshbench
mkdir -p "$SSHD"
ssh-keygen -q -t rsa -b 3072 -N '' -f "$SSHD/host"
# Provisioned before the first start: core reads it at its start.
mkdir -p "$RUN/data" && cp "$WORK/id.pub" "$RUN/data/ssh2_key.pk2"
cp "$WORK/id.pub" "$SSHD/authorized_keys"
cat >"$SSHD/config" <<CONF
Port 2200
ListenAddress $AP
HostKey $DEV_SSHD/host
AuthorizedKeysFile $DEV_SSHD/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
Ciphers aes128-ctr
MACs hmac-sha2-256
ForceCommand socat - TCP:127.0.0.1:36
CONF

e2e_start
console "configure terminal" "ip ssh server" "end" >/dev/null
# Debian's server inside the device only: its namespaces end with the device.
in_dev mkdir -p /run/sshd
"$APDEV" exec "$RUN" -- /usr/sbin/sshd -D -e -f "$DEV_SSHD/config" >"$WORK/sshd.log" 2>&1 &
until_is ok sh -c "\"$APDEV\" lan \"$RUN\" -- bash -c 'exec 3<>/dev/tcp/$AP/2200' 2>/dev/null && echo ok" >/dev/null

measure() { "$APDEV" lan "$RUN" -- "$PY" "$HERE/ssh_bench.py" "$AP" "$1" "$2" "$WORK/id" "$LOGINS" "$LINES"; }
ours=$(measure 22 admin) || fatal "device server: $ours"
theirs=$(measure 2200 root) || fatal "sshd: $theirs $(tail -3 "$WORK/sshd.log")"
for m in login_ms echo_ms; do
  a=$(sed -n "s/^$m //p" <<<"$ours")
  b=$(sed -n "s/^$m //p" <<<"$theirs")
  echo "$m device $a sshd $b ratio $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')"
done
