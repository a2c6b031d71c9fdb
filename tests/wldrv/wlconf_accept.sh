#!/bin/sh
# Inside a fresh device: nvram keys in, `wlconf` down, up and start, and the
# test tool shows the SSID, security and channel that the keys name.
set -u
fail=0
expect() {  # expect <text> <line>
  if printf '%s\n' "$1" | grep -qxF "$2"; then :; else
    echo "FAIL: missing '$2' in:"; printf '%s\n' "$1"; fail=1
  fi
}

nvram set wl1_radio=1
nvram set wl1_chanspec=44/80
nvram set wl1_bw_cap=7
nvram set wl1_vifs=wl1.1
nvram set wl1_bss_enabled=1
nvram set wl1_ssid=lobby
nvram set wl1_akm=
nvram set wl1_wep=disabled
nvram set wl1.1_bss_enabled=1
nvram set "wl1.1_ssid=back office"
nvram set "wl1.1_akm=psk psk2"
nvram set wl1.1_crypto=tkip+aes
nvram set wl1.1_wpa_psk=Accept-Secret-42
nvram set wl1.1_wep=disabled
nvram unset wl1_ifname; nvram unset wl1.1_ifname; nvram unset wl1_hwaddr

wlconf eth2 down && wlconf eth2 up && wlconf eth2 start || { echo "FAIL: wlconf"; fail=1; }

radio=$(wlsim radio eth2)
expect "$radio" "up=1"
expect "$radio" "channel=44"
expect "$radio" "chanspec=44/80 0xe22a"
vap0=$(wlsim vap eth2)
expect "$vap0" "ssid=lobby"
expect "$vap0" "akm="
expect "$vap0" "up=1"
vap1=$(wlsim vap wl1.1 --secrets)
expect "$vap1" "ssid=back office"
expect "$vap1" "akm=psk psk2"
expect "$vap1" "crypto=tkip+aes"
expect "$vap1" "wpa_psk=Accept-Secret-42"
expect "$vap1" "up=1"
expect "$(wlsim vap wl1.1)" "wpa_psk=(hidden)"

[ "$(nvram get wl1_ifname)" = eth2 ] || { echo "FAIL: wl1_ifname"; fail=1; }
[ "$(nvram get wl1.1_ifname)" = wl1.1 ] || { echo "FAIL: wl1.1_ifname"; fail=1; }
[ -n "$(nvram get wl1_hwaddr)" ] || { echo "FAIL: wl1_hwaddr"; fail=1; }
ip -br link show dev eth2 | grep -q ',UP' || ip link show dev eth2 | grep -q '[<,]UP[,>]' \
  || { echo "FAIL: eth2 not up"; fail=1; }

# No log of the device holds the key.
if grep -rqF Accept-Secret-42 /tmp/log /tmp/.apdev/wlsim/commands.log 2>/dev/null; then
  echo "FAIL: the pre-shared key reached a log"; fail=1
fi

[ "$fail" = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$fail"
