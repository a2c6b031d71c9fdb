#!/usr/bin/env bash
# The SSH server in a device with its daemons, from the LAN side with
# Debian's OpenSSH client (passwords through sshpass) and paramiko: logins
# against core's accounts and keys into the CLI, the limits, the refused
# requests, the port and its clashes, and the settings, the host key and a
# provisioned key across reboots.
# Usage: ssh_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init ssh "$1"

AP=192.168.0.254
lan() { "$APDEV" lan "$RUN" -- "$@"; }
probe() { lan "$PY" "$HERE/ssh_probe.py" "$1" "$AP" "$2" "${@:3}" 2>>"$WORK/probe.log"; }
config() { console "configure terminal" "$@" "end"; }
OPTS=(-o "UserKnownHostsFile=$WORK/known" -o ConnectTimeout=20 -o BatchMode=no)
# OpenSSH with a password: the lines $4... typed into the shell; what came back.
sshpw() {
  local port=$1 user=$2 pw=$3
  shift 3
  printf '%s\n' "$@" | timeout 60 "$APDEV" lan "$RUN" -- sshpass -p "$pw" ssh "${OPTS[@]}" -o LogLevel=ERROR \
    -o StrictHostKeyChecking=accept-new -o PubkeyAuthentication=no -p "$port" "$user@$AP" 2>&1 | tr -d '\r'
}
# "in" when a password login lands in the CLI, else "refused".
login() {
  local out
  out=$(sshpw "$@" exit)
  grep -q 'ap>' <<<"$out" && echo in || echo refused
}
# OpenSSH with key $2 only (verbose, to see the server accept the key's query).
sshkey() {
  echo exit | timeout 60 "$APDEV" lan "$RUN" -- ssh "${OPTS[@]}" -o StrictHostKeyChecking=yes -o LogLevel=DEBUG1 \
    -o PasswordAuthentication=no -o KbdInteractiveAuthentication=no -o IdentitiesOnly=yes -i "$2" \
    -p "$1" "admin@$AP" 2>&1 | tr -d '\r'
}
keylogin() {
  local out
  out=$(sshkey "$@")
  echo "$(grep -q 'ap>' <<<"$out" && echo in || echo refused) $(grep -c 'Server accepts key' <<<"$out")"
}
hostkey() { in_dev sha256sum /mnt/rwfs/data/ssh/rsa_key.pem | cut -c1-64; }

e2e_start
expect "host key made, 0600" 600 "$(in_dev stat -c %a /mnt/rwfs/data/ssh/rsa_key.pem)"
expect "host key folder 0700" 700 "$(in_dev stat -c %a /mnt/rwfs/data/ssh)"
key1=$(hostkey)
# The web's factory password logs in only while the factory account is alone: log in now.
web_login || fatal "web login"
PW=$WEB_PASSWORD  # the administrator's password from here on

# Factory: the server listens but admits nobody; no line.
expect "factory: nobody" refused "$(login 22 admin "$PW")"
expect "factory: no line" "" "$(running | grep 'ssh')"

config "ip ssh server" >/dev/null
out=$(sshpw 22 admin "$PW" enable "show running-config" exit)
expect "admin lands in the CLI" 1 "$(grep -c '^ap>' <<<"$out")"
expect "show running-config works" 1 "$(grep -c '^ip ssh server $' <<<"$out")"
expect "the client's address" 1 "$(grep -c 'ipsshd: shell for 192.168.0.100$' "$RUN/log/core.log")"

# Accounts that may not log in.
config "user name guest1 privilege guest password Guest-pw1" \
  "user name off1 privilege admin password Off-pw1 status disable" >/dev/null
expect "a guest" refused "$(login 22 guest1 Guest-pw1)"
expect "a disabled admin" refused "$(login 22 off1 Off-pw1)"
expect "a wrong password" refused "$(login 22 admin wrong)"
expect "three wrong passwords end the connection" "$(printf 'fails 3\nclosed')" "$(probe badpw 22 admin wrong)"

# A terminal only.
expect "refused requests" "$(printf 'exec refused\nsftp refused\nforward refused\nremote-forward refused\nshell ok')" \
  "$(probe refusals 22 admin "$PW")"
expect "ssh host cmd" 1 "$(timeout 60 "$APDEV" lan "$RUN" -- sshpass -p "$PW" ssh \
  "${OPTS[@]}" -o StrictHostKeyChecking=accept-new -o PubkeyAuthentication=no -p 22 "admin@$AP" show 2>&1 </dev/null | grep -c 'exec request failed')"

expect "five clients, the sixth refused" "$(printf 'sessions 5\nextra refused')" "$(probe clients 22 admin "$PW" 5)"

config "ip ssh timeout 2" >/dev/null
expect "an idle session is closed" closed "$(probe idle 22 admin "$PW")"
config "ip ssh timeout 60" >/dev/null

# A new port ends the open sessions and moves the listener.
probe hold 22 admin "$PW" >"$WORK/hold" &
held=$!
until_is open head -1 "$WORK/hold" >/dev/null
config "ip ssh port 2222" >/dev/null
wait "$held"
expect "the port change ends sessions" "$(printf 'open\nclosed')" "$(cat "$WORK/hold")"
expect "2222 answers" in "$(login 2222 admin "$PW")"
expect "22 no longer" refused "$(login 22 admin "$PW")"

# The ports: the rule and the clashes with the web server, both ways.
config "web-control http-port 8080" "web-control https-port 8443" >/dev/null
while read -r port want; do
  expect "ip ssh port $port" "$want" "$(config "ip ssh port $port" | grep -v '^$' | grep -v '#' | head -1 | sed 's/^ *//')"
done <<'TABLE'
8080 SSH port is conflicted with http port.
8443 SSH port is conflicted with https port.
1024 Invalid SSH port. It should be 22,1025-65535.
65536 Invalid SSH port. It should be 22,1025-65535.
1025 
TABLE
expect "1025 taken" 1 "$(console "show ip ssh" | grep -c 'Server Port:        1025')"
config "ip ssh port 2222" "web-control http-port 80" "web-control https-port 443" >/dev/null
while read -r http https want; do
  webcall imi_HttpWebServerCtlSet httpsEnable=1 "httpsPort=$https" "httpPort=$http" sessionTimeout=15 newportIsHttps=0
  expect "web ports $http/$https" 1 "$(grep -c "\"errCode\":[[:space:]]*$want" "$WORK/body")"
done <<'TABLE'
2222 443 40009
80 2222 40010
TABLE

config "no ip ssh server" >/dev/null
expect "a disabled server" refused "$(login 2222 admin "$PW")"

# Saved and rebooted with a provisioned key: the same text byte for byte.
config "ip ssh server" "no ip ssh version v1" "ip ssh timeout 60" "ip ssh max-client 4" >/dev/null
expect "the lines" "$(printf 'ip ssh server \nno ip ssh version v1\nip ssh timeout 60\nip ssh max-client 4\nip ssh port 2222')" \
  "$(running | grep 'ip ssh')"
lan ssh-keygen -q -t rsa -b 3072 -N '' -C 'lan key' -f "$WORK/id"
lan ssh-keygen -q -t rsa -b 3072 -N '' -f "$WORK/foreign"
cp "$WORK/id.pub" "$RUN/data/ssh2_key.pk2"
roundtrip "ssh settings"
expect "host key kept" "$key1" "$(hostkey)"
expect "2222 after the reboot, known host" "in 1" "$(keylogin 2222 "$WORK/id")"
expect "22 after the reboot" refused "$(login 22 admin "$PW")"
expect "paramiko keys" "$(printf 'foreign refused\nauthorised ok')" \
  "$(probe keys 2222 admin "$WORK/id" "$WORK/foreign")"
expect "a foreign key" "refused 0" "$(keylogin 2222 "$WORK/foreign")"

# The same key in the RFC 4716 form.
lan ssh-keygen -e -m RFC4716 -f "$WORK/id.pub" >"$RUN/data/ssh2_key.pk2"
next=$(($(boots) + 1))
"$APDEV" reboot "$RUN" >/dev/null || fatal "reboot"
wait_booted "$next"
expect "RFC 4716 key" "in 1" "$(keylogin 2222 "$WORK/id")"

e2e_finish
