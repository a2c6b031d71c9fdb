#!/usr/bin/env bash
# The system commands at the console of a device with its daemons: the
# description as one table of cases, the system information, the debug
# switches, the TFTP dialogues' answers, then the dialogues for real against
# tftpd-hpa on the LAN side (backup, a load and an upgrade that reboot).
# Usage: sysmanage_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init sysmanage "$1"

SERVER=192.168.0.100  # the LAN side's address
MKFW=$BUILD/tools/mkfirmware/mkfirmware
CONF=/mnt/rwfs/data/conf/config.mz
TFTP=$WORK/tftp
MODEL=AP-2200

running_line() { cli "show running-config" | grep -x -E "^$1 .*" || true; }
# The console's text of one session; $1... the lines after "enable".
errors_in() { grep -o -E '% Error 0x[0-9A-F]{8}' <<<"$1" | tail -1; }
e2e_cleanup_more() { [ -f "$WORK/tftpd.pid" ] && kill "$(cat "$WORK/tftpd.pid")" 2>/dev/null; }

# A key the new device trusts, for the image the upgrade fetches.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$WORK/fw.pem" 2>/dev/null || fatal "no key"
AP_FIRMWARE_KEY=$("$MKFW" --public-key "$WORK/fw.pem") || fatal "no public key"
export AP_FIRMWARE_KEY
e2e_start
mkdir -p -m 0777 "$TFTP"
"$APDEV" lan "$RUN" -- /usr/sbin/in.tftpd -l -c -u root -s "$TFTP" -a "$SERVER:69" -P "$WORK/tftpd.pid" \
  || fatal "cannot start the TFTP server"

# ---- description: typed line | the running configuration's line after it | error ----
N65=$(printf 'n%.0s' $(seq 65))
N66=${N65}x
rows=(
  "hostname \"$N65\"|hostname \"$N65\"|"
  "hostname \"$N66\"|hostname \"$N65\"|% Error 0xA1301B35"
  "hostname $MODEL||"
  'hostname "say \"hi\""|hostname "say \"hi\""|'
  'hostname "  lead"|hostname "  lead"|'
  'location "   lab 4"|location "lab 4"|'
  'contact-info "ops desk"|contact-info "ops desk"|'
  'no contact-info||'
  'contact-info ""|contact-info ""|'
)
for row in "${rows[@]}"; do
  IFS='|' read -r typed want err <<<"$row"
  keyword=${typed%% *}
  [ "$keyword" = no ] && keyword=$(cut -d' ' -f2 <<<"$typed")
  out=$(cli "configure terminal" "$typed" "end")
  expect "'$typed': error" "$err" "$(errors_in "$out")"
  expect "'$typed': line" "$want" "$(running_line "$keyword")"
done
cli "configure terminal" 'hostname "say \"hi\""' "end" >/dev/null

info=$(cli "show system-info")
expect "system-info lines" 8 "$(grep -c -E '(^|#) [A-Z][A-Za-z ]{19} - ' <<<"$info")"
expect "system name" ' System Name          - say "hi"' "$(grep 'System Name' <<<"$info")"
expect "empty contact" " Contact Information  - N/A" "$(grep 'Contact Information' <<<"$info")"
expect "location" " System Location      - lab 4" "$(grep 'System Location' <<<"$info")"
expect "hardware" " Hardware Version     - $MODEL" "$(grep 'Hardware Version' <<<"$info")"

# ---- debug switches ----
expect "debug all" 1 "$(cli "debug all on" | grep -c -F "set all module(s) debug success")"
expect "debug snmp" 1 "$(cli "debug snmp off" | grep -c -F "set snmp module(s) debug success")"
expect "debug Radio" 1 "$(cli "debug Radio on" | grep -c -F "set Radio module(s) debug failed")"

# ---- dialogues: typed line and answers | text that must show | error's last byte ----
dialogues=(
  "upgrade $SERVER image.img||34"
  "upgrade $SERVER .abin||34"
  "upgrade 300.1.2.3 a.bin||31"
  "upgrade $SERVER a.bin;x;9;q|Your choice is invalid.|2E"
  "upgrade $SERVER a.bin;0|Upgrading firmware is cancelled.|"
  "upgrade $SERVER missing.bin;1| Upgrade firmware failed|"
  "backup-config $SERVER bad/name||34"
  "backup-config 127.0.0.1 saved||31"
  "load-config $SERVER missing| Load user config file failed.|"
)
for row in "${dialogues[@]}"; do
  IFS='|' read -r script want err <<<"$row"
  IFS=';' read -r -a lines <<<"$script"
  before=$(boots)
  out=$(cli "${lines[@]}")
  [ -n "$want" ] && expect "'$script': text" 1 "$(grep -c -F -- "$want" <<<"$out")"
  got=$(errors_in "$out")
  expect "'$script': error" "$err" "${got: -2}"
  expect "'$script': no reboot" "$before" "$(boots)"
done
expect "choices asked three times" 3 \
  "$(cli "upgrade $SERVER a.bin" x y z | grep -o -F "Specify the image name in system:" | wc -l)"

# ---- for real: backup, load, upgrade ----
cli "write memory" >/dev/null
out=$(cli "backup-config $SERVER saved")
expect "backup reported" 1 "$(grep -c -F " Backup user config file OK." <<<"$out")"
sum() { sha256sum | cut -d' ' -f1; }
expect "backup is the saved file" "$(in_dev cat "$CONF" | sum)" "$(sum <"$TFTP/saved.cfg")"

sed 's/^hostname .*/hostname "loaded"/' "$TFTP/saved.cfg" >"$TFTP/other.cfg"
printf '!OTHER-9\r\nhostname "wrong"\r\n' >"$TFTP/foreign.cfg"
chmod 0644 "$TFTP"/*.cfg
before=$(boots)
out=$(cli "load-config $SERVER foreign")
expect "foreign model refused" 1 "$(grep -c -F " Load user config file failed." <<<"$out")"
expect "saved file kept" "$(sum <"$TFTP/saved.cfg")" "$(in_dev cat "$CONF" | sum)"
cli "load-config $SERVER other" >/dev/null
wait_booted $((before + 1))
expect "booted into the loaded file" 'hostname "loaded"' "$(running_line hostname)"

printf 'os-%.0s' $(seq 3000) >"$WORK/os.bin"
printf 'rootfs-%.0s' $(seq 2000) >"$WORK/rootfs.bin"
printf 'app-%.0s' $(seq 1000) >"$WORK/app.bin"
"$MKFW" -o "$TFTP/fw.bin" -k "$WORK/fw.pem" --version 1.1.0 --support "$MODEL 1.0" \
  os-image="$WORK/os.bin" rootfs="$WORK/rootfs.bin" app="$WORK/app.bin" >/dev/null || fatal "no image"
chmod 0644 "$TFTP/fw.bin"
before=$(boots)
cli "upgrade $SERVER fw.bin" 1 >"$WORK/upgrade.out"
wait_booted $((before + 1))
expect "new software version" 1 "$(cli "show system-info" | grep -c -E '^ Software Version +- 1\.1\.0 ')"
expect "settings kept over the upgrade" 'hostname "loaded"' "$(running_line hostname)"

e2e_finish
