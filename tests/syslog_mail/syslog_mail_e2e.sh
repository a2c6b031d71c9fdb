#!/usr/bin/env bash
# The log mail in a device that starts its own daemons, set from the web (curl
# on the LAN side), delivered to SMTP peers on the LAN side (192.168.0.100:25):
# aiosmtpd plain, aiosmtpd with STARTTLS and AUTH LOGIN (tcpdump on lan0 sees no
# credential), a refused password, a scripted multi-line greeting and an early
# close, and a dropped connect.
# Usage: syslog_mail_e2e.sh BUILD_DIR SYSLOG_SEND
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init syslog-mail "$1"
SEND=$2
PEER=$HERE/smtp_peer.py
peer_out= peer_pid= tcpdump_pid=

# A LAN-side process runs under apdev's wrapper: each writes its own pid into
# a file, is ended by it, and then its wrapper is waited for.
stop_lan() {
  local p=
  read -r p 2>/dev/null <"$1"
  [ -n "$p" ] && kill "${@:3}" "$p" 2>/dev/null
  [ -n "$2" ] && wait "$2" 2>/dev/null
}
stop_peer() {
  [ -n "$peer_out" ] && stop_lan "$peer_out/pid" "$peer_pid"
  peer_out= peer_pid=
}
stop_tcpdump() {
  [ -n "$tcpdump_pid" ] && stop_lan "$WORK/tcpdump.pid" "$tcpdump_pid" -INT
  tcpdump_pid=
}
e2e_cleanup_more() {
  stop_tcpdump
  stop_peer
}

# start_peer NAME MODE [ARGS...]: the peer in the LAN namespace, its files in $WORK/NAME.
start_peer() {
  local name=$1 i
  shift
  peer_out=$WORK/$name
  mkdir -p "$peer_out"
  "$APDEV" lan "$RUN" -- bash -c 'echo $$ >"$1/pid"; shift; exec "$@"' _ "$peer_out" \
    "$PY" "$PEER" "$1" 192.168.0.100 "$peer_out" "${@:2}" >"$peer_out/peer.log" 2>&1 &
  peer_pid=$!
  for ((i = 0; i < 300; i++)); do
    [ -e "$peer_out/ready" ] && return 0
    sleep 0.1
  done
  fatal "peer $name did not start: $(cat "$peer_out/peer.log")"
}

# Lines of the RAM ring holding $1.
ring_count() { cli 'show logging buffer' | grep -cF -- "$1"; }
# Waits until the ring holds $2 more lines with $1 than $3; the limit guards a hang.
wait_count() {
  local i
  for ((i = 0; i < 120; i++)); do
    [ "$(ring_count "$1")" -gt "$2" ] && return 0
    sleep 0.5
  done
  return 1
}
wait_file() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ -e "$1" ] && return 0
    sleep 0.2
  done
  return 1
}

OK="Success to mail log buf."
SERVER_FAIL="Failed to mail log buf--server fail."
AUTH_FAIL="Failed to mail log buf--auth fail."

# A new interval makes the next check (within 5 s) send at once.
interval=1
mail_now() {
  interval=$((interval % 2 + 1))
  webcall imi_HttpSyslogSetCfg mailEnable=true mailTime=2 "mailHourHour=$interval" "$@"
  expect "set accepted" 0 "$(cat "$WORK/result")"
}

e2e_start

# Records that try to end the mail early and to hide an "=".
in_dev "$SEND" 0x20300003 $'one\n.\nMAIL FROM:<evil@x>'
in_dev "$SEND" 0x20300003 'a=b =3D='
cli 'show logging buffer' | grep -qF 'a=b =3D=' || fatal "records not in the ring"

# 1. Plain aiosmtpd: headers, subject, the body as the ring's lines.
start_peer plain plain
mail_now smtpSvr=192.168.0.100 mailFrom=ap@lan.example mailTo=admin@lan.example mailAuth=false
wait_file "$WORK/plain/mail-0.eml" || fatal "no mail delivered: $(in_dev tail -5 /mnt/log/mzsyslogd.log)"
wait_count "$OK" 0 || fail "success not logged"
cli 'show logging buffer' >"$WORK/ring"
problems=$("$PY" - "$WORK/plain/mail-0.eml" "$WORK/ring" "$WORK/plain/mail-0.json" <<'EOF' 2>&1
import email, json, re, sys
raw = open(sys.argv[1], "rb").read()
msg = email.message_from_bytes(raw)
env = json.load(open(sys.argv[3]))
problems = []
def want(what, ok):
    if not ok: problems.append(what)
want("from", msg["From"] == "ap@lan.example" and env["from"] == "ap@lan.example")
want("to", msg["To"] == "admin@lan.example" and env["to"] == ["admin@lan.example"])
want("subject", msg["Subject"] == ("AP-2200  System Log")[:29])
want("encoding", msg["Content-Transfer-Encoding"] == "quoted-printable")
body = msg.get_payload(decode=True).decode("latin-1")
want("head line", body.startswith("System Log:\r\n"))
lines = body[len("System Log:\r\n"):].split("\r\n")
while lines and lines[-1] == "": lines.pop()
# The ring as shown: records start with "#", the other lines continue the one before.
shown = open(sys.argv[2], encoding="latin-1").read().replace("\r", "").split("\n")
records = []
for l in shown:
    if l.startswith("#"): records.append([l])
    elif records and l and not l.startswith("Total read-out"): records[-1].append(l)
severe = [l for r in records if int(re.match(r"#[^,]*,\[[^]]*\]/(\d)/", r[0]).group(1)) <= 5 for l in r]
want("body is the ring's lines", len(lines) > 2 and lines == severe[:len(lines)])
want("a '.' line intact", "." in lines)
want("a '=' line intact", any(l.endswith("partition a=b =3D= .") for l in lines))
print(" ".join(problems))
EOF
)
expect "plain mail as sent" "" "$problems"
expect "plain dialogue began with EHLO" "EHLO localhost" "$(head -1 "$WORK/plain/commands" 2>/dev/null)"
stop_peer

# 2. STARTTLS and AUTH LOGIN: the mail arrives inside TLS; the wire holds no credential.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/key.pem" -out "$WORK/cert.pem" -days 2 \
  -subj /CN=lan.example >/dev/null 2>&1 || fatal "no certificate"
start_peer tls tls "$WORK/cert.pem" "$WORK/key.pem"
"$APDEV" lan "$RUN" -- bash -c 'echo $$ >"$1"; shift; exec "$@"' _ "$WORK/tcpdump.pid" \
  tcpdump -i lanbr1 -U -Z root -w "$WORK/wire.pcap" tcp port 25 >"$WORK/tcpdump.log" 2>&1 &
tcpdump_pid=$!
for ((i = 0; i < 100; i++)); do grep -q listening "$WORK/tcpdump.log" && break; sleep 0.1; done
mail_now mailAuth=true mailUsername=loguser mailPassword=logpass
wait_file "$WORK/tls/mail-0.eml" || fail "no mail over TLS: $(in_dev tail -5 /mnt/log/mzsyslogd.log)"
expect "inside TLS" true "$("$PY" -c 'import json,sys; print(str(json.load(open(sys.argv[1]))["tls"]).lower())' "$WORK/tls/mail-0.json" 2>/dev/null)"
expect "auth accepted" 1 "$(grep -c 'AUTH LOGIN accepted' "$WORK/tls/commands")"
sleep 1
stop_tcpdump
[ -s "$WORK/wire.pcap" ] || fail "tcpdump captured nothing"
expect "STARTTLS on the wire" yes "$(grep -q -a STARTTLS "$WORK/wire.pcap" && echo yes)"
for secret in loguser logpass bG9ndXNlcg bG9ncGFzcw 'AUTH LOGIN'; do
  expect "no '$secret' on the wire" 0 "$(grep -c -a -- "$secret" "$WORK/wire.pcap")"
done

# 3. A refused password: logged, and no QUIT after it.
before=$(ring_count "$AUTH_FAIL")
quits=$(grep -c '^QUIT' "$WORK/tls/commands")
mail_now mailAuth=true mailPassword=wrongpass
wait_count "$AUTH_FAIL" "$before" || fail "refused password not logged"
sleep 1
expect "auth refused" 1 "$(grep -c 'AUTH LOGIN refused' "$WORK/tls/commands")"
expect "no QUIT after 535" "$quits" "$(grep -c '^QUIT' "$WORK/tls/commands")"
stop_peer

# 4. A greeting of three lines is read to its end before EHLO.
start_peer multi script multiline
oks=$(ring_count "$OK")
mail_now mailAuth=false
wait_file "$WORK/multi/mail-0.eml" || fail "no mail after a multi-line greeting"
wait_count "$OK" "$oks" || fail "multi-line greeting: success not logged"
expect "first command after the greeting" "EHLO localhost" "$(head -1 "$WORK/multi/commands")"
expect "the dialogue in step" "MAIL FROM: <ap@lan.example>" "$(sed -n 2p "$WORK/multi/commands")"
stop_peer

# 5. An early close is a failure, never a success.
start_peer early script early
oks=$(ring_count "$OK")
fails=$(ring_count "$SERVER_FAIL")
mail_now
wait_count "$SERVER_FAIL" "$fails" || fail "early close not logged as a failure"
expect "no success after an early close" "$oks" "$(ring_count "$OK")"
stop_peer

# 6. A connect that is dropped gives up after its 10 s.
"$APDEV" lan "$RUN" -- iptables -A INPUT -p tcp --dport 25 -j DROP || fatal "iptables"
fails=$(ring_count "$SERVER_FAIL")
start=$(date +%s)
mail_now
wait_count "$SERVER_FAIL" "$fails" || fail "dropped connect not logged"
took=$(($(date +%s) - start))
[ "$took" -ge 9 ] || fail "dropped connect gave up after ${took}s"
"$APDEV" lan "$RUN" -- iptables -D INPUT -p tcp --dport 25 -j DROP

# Nothing of the password in the daemon's log.
expect "no password in the log" 0 "$(in_dev grep -c -e logpass -e wrongpass /mnt/log/mzsyslogd.log)"

e2e_finish
