#!/usr/bin/env bash
# Drives the device launcher from the host.
# Usage: sandbox_test.sh BUILD_DIR GROUP   (GROUP: one of the functions named t_*)
set -uo pipefail

BUILD=$(realpath "$1")
GROUP=$2
APDEV=$(cd "$(dirname "$0")/../.." && pwd)/platform/sandbox/apdev
WORK=$(mktemp -d "${TMPDIR:-/tmp}/sandbox-test.XXXXXX")
passed=0 failed=0

cleanup() {
  local r
  for r in "$WORK"/*/; do [ -f "$r/.lock" ] && "$APDEV" stop "$r" >/dev/null 2>&1; done
  rm -rf "$WORK"
}
trap cleanup EXIT

pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
# expect WHAT WANT GOT
expect() { if [ "$2" == "$3" ]; then pass; else fail "$1: want '$2', got '$3'"; fi; }
# check WHAT CMD...: CMD must succeed
check() { local what=$1; shift; if "$@"; then pass; else fail "$what"; fi; }
fatal() { echo "FATAL: $*"; exit 1; }
not() { ! "$@"; }

start() { "$APDEV" start "$WORK/$1" --build "$BUILD" >/dev/null || fatal "cannot start device $1"; }
stop() { "$APDEV" stop "$WORK/$1" || fatal "cannot stop device $1"; }
in_dev() { local d=$1; shift; "$APDEV" exec "$WORK/$d" -- "$@"; }
on_lan() { local d=$1; shift; "$APDEV" lan "$WORK/$d" -- "$@"; }
host_pid_of() { pgrep -f -x "$1" | head -n1; }
# wait_lines FILE PATTERN [COUNT]: waits up to 60 s for COUNT (1) lines matching
# the extended regex PATTERN in FILE.
wait_lines() {
  local i n
  for ((i = 0; i < 600; i++)); do
    n=$(grep -cE "$2" "$1" 2>/dev/null)
    [ "${n:-0}" -ge "${3:-1}" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits for a line on device $1's console.
wait_console() { wait_lines "$WORK/$1/console.log" "^$2\$"; }

need_tools() {
  local t
  for t in "$@"; do [ -x "$BUILD/devtools/$t" ] || fatal "$t is not built in $BUILD/devtools"; done
}

# A program in the device pokes at everything that must not reach the host.
t_host_untouched() {
  need_tools killall devmem reboot
  local irq_before hostname_before victim
  irq_before=$(cat /proc/irq/163/smp_affinity 2>&1)
  hostname_before=$(hostname)
  sleep 300 &
  victim=$!
  start d
  in_dev d sh -c '
    echo 2 >/proc/irq/163/smp_affinity &&
    echo kept >/mnt/rwfs/x &&
    echo hi >>/dev/console &&
    devmem 0x18003000 32 0x00000088 &&
    killall -KILL sleep; reboot' >/dev/null 2>&1
  expect "host irq affinity" "$irq_before" "$(cat /proc/irq/163/smp_affinity 2>&1)"
  check "no /mnt/rwfs on the host" test ! -e /mnt/rwfs
  check "host process alive after killall" kill -0 "$victim"
  expect "host name" "$hostname_before" "$(hostname)"
  check "no device mount visible on the host" sh -c "! grep -qF '$WORK' /proc/self/mountinfo"
  check "device rebooted" wait_console d "apdev: boot 2"
  check "console written to the run folder" grep -qx "hi" "$WORK/d/console.log"
  expect "device irq affinity after reboot" "3" "$(in_dev d cat /proc/irq/163/smp_affinity)"
  stop d
  start d
  expect "rwfs kept for the next start" "kept" "$(in_dev d cat /mnt/rwfs/x)"
  stop d
  check "host process alive after stop" kill -0 "$victim"
  kill "$victim"
}

# /tmp, /run, IPC and the port's addresses are new at every start and reboot;
# the run folder is not.
t_restart() {
  local how q
  start d
  for how in reboot restart; do
    in_dev d sh -c 'echo x >/tmp/leftover; echo x >/run/leftover; echo x >/morvane/leftover
                    echo x >/dev/shm/leftover; ip addr add 192.168.0.254/24 dev eth0; ipcmk -Q' >/dev/null
    q=$(in_dev d ipcs -q | grep -c '^0x')
    expect "queue made before $how" 1 "$q"
    if [ "$how" = reboot ]; then
      "$APDEV" reboot "$WORK/d" || fatal "reboot failed"
    else
      stop d
      start d
    fi
    for f in /tmp/leftover /run/leftover /morvane/leftover /dev/shm/leftover; do
      check "$f gone after $how" in_dev d test ! -e "$f"
    done
    expect "queues after $how" 0 "$(in_dev d ipcs -q | grep -c '^0x')"
    expect "eth0 address after $how" "" "$(in_dev d ip -4 -o addr show dev eth0)"
    check "device marker after $how" in_dev d sh -c 'test "$(cat /tmp/.apdev/id)" = "$AP_DEVICE"'
    check "rwfs conf folder after $how" in_dev d test -d /mnt/rwfs/data/conf
    check "tmp conf folder after $how" in_dev d test -d /tmp/conf
  done
  # /mnt is the board's read-only root: nothing beside its folders lasts a reboot.
  check "/mnt itself read-only" sh -c "! '$APDEV' exec '$WORK/d' -- touch /mnt/leftover 2>/dev/null"
  stop d
}

# The LAN side: 192.168.0.100 on lanbr1 (VLAN 1's segment, lan0 its port),
# reached from the device before and after a reboot.
lan_mac() { on_lan d ip -br link show dev "$1" | awk '{ print $3 }'; }
t_lan() {
  start d
  in_dev d ip addr add 192.168.0.254/24 dev eth0 || fatal "cannot address eth0"
  check "LAN reaches the device" on_lan d busybox ping -c 1 -W 5 192.168.0.254 >/dev/null
  check "device reaches the LAN" in_dev d busybox ping -c 1 -W 5 192.168.0.100 >/dev/null
  check "LAN netns reachable from inside" in_dev d nsenter --net=/tmp/.apdev/lan.netns ip link show lan0 >/dev/null
  check "LAN address on lanbr1" sh -c "'$APDEV' lan '$WORK/d' -- ip -4 -o addr show dev lanbr1 | grep -q ' 192.168.0.100/24 '"
  check "lan0 a port of lanbr1" sh -c "'$APDEV' lan '$WORK/d' -- ip -o link show dev lan0 | grep -q ' master lanbr1 '"
  expect "lanbr1 keeps lan0's MAC" "$(lan_mac lan0)" "$(lan_mac lanbr1)"
  "$APDEV" reboot "$WORK/d" || fatal "reboot failed"
  in_dev d ip addr add 192.168.0.254/24 dev eth0 || fatal "cannot address eth0 after reboot"
  check "LAN reaches the device after reboot" on_lan d busybox ping -c 1 -W 5 192.168.0.254 >/dev/null
  check "device reaches the LAN after reboot" in_dev d busybox ping -c 1 -W 5 192.168.0.100 >/dev/null
  check "host has no lan0" sh -c '! ip link show lan0 >/dev/null 2>&1'
  check "host has no lanbr1" sh -c '! ip link show lanbr1 >/dev/null 2>&1'
  stop d
}

t_two_devices() {
  start a
  start b
  in_dev a bash -c 'ipcmk -Q >/dev/null; echo a >/tmp/only-a; echo a >/mnt/rwfs/only-a; exec -a only-in-a sleep 300 &'
  expect "queues seen by the other device" 0 "$(in_dev b ipcs -q | grep -c '^0x')"
  expect "queues of its own" 1 "$(in_dev a ipcs -q | grep -c '^0x')"
  local key
  key=$(in_dev a ipcs -q | awk '/^0x/ { print $1 }')
  check "queue not on the host" sh -c "! ipcs -q | grep -q '^$key '"
  check "tmp file not in the other device" in_dev b test ! -e /tmp/only-a
  check "rwfs file not in the other device" in_dev b test ! -e /mnt/rwfs/only-a
  check "process not in the other device" sh -c "! '$APDEV' exec '$WORK/b' -- ps -eo args | grep -q only-in-a"
  check "different markers" test "$(cat "$WORK/a/.device.id")" != "$(cat "$WORK/b/.device.id")"
  stop a
  check "other device still up" in_dev b true
  stop b
}

t_nvram() {
  need_tools nvram
  start d
  expect "new device in normal mode" 1 "$(in_dev d nvram get rftestflag)"
  in_dev d nvram set kept=yes || fatal "nvram set"
  in_dev d nvram commit || fatal "nvram commit"
  in_dev d nvram set lost=yes || fatal "nvram set"
  expect "set in one process, read in another" yes "$(in_dev d nvram get lost)"
  "$APDEV" reboot "$WORK/d" || fatal "reboot failed"
  expect "committed survives reboot" yes "$(in_dev d nvram get kept)"
  expect "uncommitted lost on reboot" "" "$(in_dev d nvram get lost)"
  in_dev d nvram set lost=yes
  stop d
  start d
  expect "committed survives restart" yes "$(in_dev d nvram get kept)"
  expect "uncommitted lost on restart" "" "$(in_dev d nvram get lost)"
  stop d
}

# BUILD and a program named by a relative path are the caller's.
t_paths() {
  need_tools nvram
  local parent base c dir build prog
  parent=$(dirname "$BUILD") base=$(basename "$BUILD")
  # caller's folder | --build | program
  local -a cases=(
    "$parent|$base|$base/devtools/nvram"
    "$parent|./$base|./$base/devtools/nvram"
    "$BUILD/devtools|..|./nvram"
    "$BUILD/devtools|$BUILD|nvram"
  )
  for c in "${cases[@]}"; do
    IFS='|' read -r dir build prog <<<"$c"
    expect "run --build $build -- $prog in $dir" 1 \
      "$(cd "$dir" && "$APDEV" run --build "$build" --fresh -- "$prog" get rftestflag 2>&1)"
  done
  start d
  expect "exec of a relative program" 1 "$(cd "$parent" && "$APDEV" exec "$WORK/d" -- "$base/devtools/nvram" get rftestflag 2>&1)"
  stop d
}

# The daemons' output lands in the run folder's log/ and outlives reboots.
t_logs() {
  [ -x "$BUILD/devbin/sysservice" ] || fatal "sysservice is not built in $BUILD/devbin"
  local log=$WORK/d/log/sysservice.log
  mkdir -p "$WORK/d/log"
  head -c $((5 << 20)) /dev/zero >"$log"   # an old log past the size kept
  "$APDEV" start "$WORK/d" --build "$BUILD" --daemons >/dev/null || fatal "cannot start device d"
  expect "old log moved aside" $((5 << 20)) "$(stat -c %s "$log.1" 2>&1)"
  check "daemon's line in the run folder" wait_lines "$log" "sysservice: ready on"
  "$APDEV" reboot "$WORK/d" || fatal "reboot failed"
  check "lines of both boots kept" wait_lines "$log" "sysservice: ready on" 2
  expect "boots marked" "--- boot 1|--- boot 2" "$(grep -o -- '^--- boot [0-9]*' "$log" | paste -sd '|')"
  expect "shown inside at /mnt/log" 2 "$(in_dev d grep -c 'sysservice: ready on' /mnt/log/sysservice.log)"
  check "boot notes kept" grep -q "start sysservice" "$WORK/d/log/init.log"
  stop d
}

# The log daemon starts before core, which waits until its start is done (at
# most 5 s). Stand-in daemons of a build folder of their own: one marks its
# start after a while, one never does.
t_start_order() {
  local b=$WORK/build-order
  mkdir -p "$b/devbin"
  printf '#!/bin/sh\necho "core: log daemon started: $(ls /tmp/.apdev/started 2>/dev/null)"\nexec sleep 300\n' >"$b/devbin/core"
  printf '#!/bin/sh\nsleep 1\nmkdir -p /tmp/.apdev/started && : >/tmp/.apdev/started/mzsyslogd\nexec sleep 300\n' \
    >"$b/devbin/mzsyslogd"
  chmod +x "$b/devbin/"*
  "$APDEV" start "$WORK/d" --build "$b" --daemons >/dev/null || fatal "cannot start device d"
  check "core started once the log daemon was done" wait_lines "$WORK/d/log/core.log" "^core: log daemon started: mzsyslogd$"
  expect "start order" "start mzsyslogd|start core" \
    "$(grep -oE 'start (mzsyslogd|core)$' "$WORK/d/log/init.log" | paste -sd '|')"
  expect "no note of a late start" "" "$(grep 'did not finish' "$WORK/d/log/init.log")"

  printf '#!/bin/sh\nexec sleep 300\n' >"$b/devbin/mzsyslogd"
  "$APDEV" reboot "$WORK/d" >/dev/null || fatal "reboot failed"
  check "core started without the log daemon's mark" wait_lines "$WORK/d/log/core.log" "^core: log daemon started: $"
  expect "boot note of the wait that ran out" "start mzsyslogd|mzsyslogd did not finish starting within 5 s; going on|start core" \
    "$(sed -n '/--- boot 2/,$p' "$WORK/d/log/init.log" | grep -oE '(start (mzsyslogd|core)|mzsyslogd did not.*)$' | paste -sd '|')"
  stop d
}

# The launcher's own contract: statuses, refusal of a second start, full stop.
t_launcher() {
  "$APDEV" run --build "$BUILD" --fresh -- sh -c 'exit 7'
  expect "run gives the command's status" 7 "$?"
  mkdir "$WORK/tmp"
  TMPDIR=$WORK/tmp "$APDEV" run --build "$BUILD" --fresh -- true
  expect "fresh run folder removed" "" "$(ls -A "$WORK/tmp")"
  "$APDEV" run --build "$BUILD" --fresh -- sh -c 'cat >/dev/null; echo out; echo err >&2' </dev/null >/dev/null 2>&1
  expect "stdin reaches the command" 0 "$?"
  expect "stdout passes" out "$("$APDEV" run --build "$BUILD" --fresh -- echo out 2>/dev/null)"

  start d
  "$APDEV" start "$WORK/d" --build "$BUILD" >/dev/null 2>&1
  expect "second start of a running device refused" 125 "$?"
  check "first device still up" in_dev d true
  in_dev d sh -c 'exit 3'
  expect "exec gives the command's status" 3 "$?"
  in_dev d setsid bash -c 'exec -a left-behind-by-test sleep 300' </dev/null >/dev/null 2>&1 &
  sleep 1
  local pid
  pid=$(host_pid_of "left-behind-by-test 300")
  check "device process visible on the host" test -n "$pid"
  stop d
  check "stop ends every process of the device" test -z "$(host_pid_of "left-behind-by-test 300")"
  in_dev d true 2>/dev/null
  expect "exec into a stopped device" 125 "$?"
  "$APDEV" stop "$WORK/d"
  expect "stopping a stopped device" 0 "$?"
  "$APDEV" exec "$WORK/never-started" -- true 2>/dev/null
  expect "exec into a missing device" 125 "$?"
  "$APDEV" bogus 2>/dev/null
  expect "unknown subcommand" 125 "$?"
}

# The recording stand-ins: what they print, record and refuse.
t_recorders() {
  need_tools killall devmem reboot
  local tool
  for tool in killall devmem reboot; do
    env -u AP_DEVICE "$BUILD/devtools/$tool" x >/dev/null 2>&1
    expect "$tool refused on the host" 1 "$?"
    AP_DEVICE=forged "$BUILD/devtools/$tool" x >/dev/null 2>&1
    expect "$tool refused with a forged marker" 1 "$?"
  done
  start d
  # command | expected status | expected output
  local -a cases=(
    "devmem 0x18003000|0|0x00000000"
    "devmem 0x18003000 8|0|0x00"
    "devmem 0x18003000 16|0|0x0000"
    "devmem 0x18003000 64|0|0x0000000000000000"
    "devmem 0x18003000 32 0x00000088|0|"
    "devmem 0x18003000 8 0x100|1|"
    "devmem 0x18003000 12|1|"
    "devmem nonsense|1|"
    "devmem|1|"
    "killall no-such-daemon|1|"
    "killall -BOGUS sleep|1|"
    "killall|1|"
  )
  local c cmd want_rc want_out out rc
  for c in "${cases[@]}"; do
    IFS='|' read -r cmd want_rc want_out <<<"$c"
    out=$(in_dev d $cmd 2>/dev/null)
    rc=$?
    expect "status of '$cmd'" "$want_rc" "$rc"
    expect "output of '$cmd'" "$want_out" "$out"
  done
  expect "devmem records every call" 9 "$(in_dev d grep -c '^devmem' /tmp/log/devmem.log)"
  check "devmem record" in_dev d grep -qx 'devmem 0x18003000 32 0x00000088' /tmp/log/devmem.log

  in_dev d bash -c 'exec -a acsd sleep 300 & exec -a nas sleep 300 &' </dev/null >/dev/null 2>&1
  in_dev d killall acsd
  expect "killall finds a daemon by name" 0 "$?"
  sleep 0.5
  check "killed daemon gone" in_dev d sh -c '! ps -eo args | grep -q "^acsd"'
  check "other daemon left alone" in_dev d sh -c 'ps -eo args | grep -q "^nas"'
  in_dev d killall -s KILL nas
  expect "killall -s KILL" 0 "$?"
  check "killall recorded" in_dev d grep -qx 'killall acsd' /tmp/log/killall.log
  # PID 1 is the init's shell.
  in_dev d killall -9 bash >/dev/null 2>&1
  check "the device's init is never signalled" in_dev d true

  in_dev d reboot
  expect "reboot status" 0 "$?"
  check "reboot asks the device's init" wait_console d "apdev: boot 2"
  stop d
}

host() { local d=$1; shift; "$APDEV" lanhost "$WORK/$d" "$@"; }
host_field() { awk -v f="$3" '{ print $f }' "$WORK/$1/.lanhosts/$2" 2>/dev/null; }

# LAN hosts: a MAC and address as asked, their own processes, kept over a
# reboot, gone with the device.
t_lanhosts() {
  start d
  in_dev d ip addr add 192.168.0.254/24 dev eth0 || fatal "cannot address eth0"
  local lanmac
  lanmac=$(lan_mac lanbr1)
  expect "host's MAC" "02:11:22:33:44:5a" \
    "$(host d h1 --mac 02:11:22:33:44:5A --addr 192.168.0.51/24 -- cat /sys/class/net/eth0/address 2>&1)"
  expect "host's address" "192.168.0.51/24" \
    "$(host d h1 -- ip -4 -o addr show dev eth0 | awk '{ print $4 }')"
  check "host on lanbr1 by default" sh -c "'$APDEV' lan '$WORK/d' -- ip -o link show dev lh-h1 | grep -q ' master lanbr1 '"
  check "host reaches the device" host d h1 -- busybox ping -c 1 -W 5 192.168.0.254 >/dev/null
  check "host reaches the LAN address" host d h1 -- busybox ping -c 1 -W 5 192.168.0.100 >/dev/null
  check "device reaches the host" in_dev d busybox ping -c 1 -W 5 192.168.0.51 >/dev/null
  expect "lanbr1 keeps its MAC with a host on it" "$lanmac" "$(lan_mac lanbr1)"
  expect "same options again" "02:11:22:33:44:5a" \
    "$(host d h1 --vlan 1 --mac 02:11:22:33:44:5a --addr 192.168.0.51/24 -- cat /sys/class/net/eth0/address 2>&1)"
  local h2mac
  h2mac=$(host d h2 -- cat /sys/class/net/eth0/address)
  check "host without a MAC gets one" test -n "$h2mac"
  expect "no address unless asked" "" "$(host d h2 -- ip -4 -o addr show dev eth0)"

  # options | why refused
  local -a bad=(
    "h1 --vlan 2|host is on VLAN 1"
    "h1 --mac 02:00:00:00:00:01|host has another MAC"
    "h1 --addr 192.168.0.52/24|host has another address"
    "h3 --vlan 0|VLAN 0"
    "h3 --vlan 4095|VLAN 4095"
    "h3 --vlan x|VLAN not a number"
    "h3 --mac 01:00:5e:00:00:01|multicast MAC"
    "h3 --mac 00:00:00:00:00:00|zero MAC"
    "h3 --mac 02:00:00:00:00|short MAC"
    "h3 --addr 192.168.0.300/24|address byte over 255"
    "h3 --addr 192.168.0.3/33|prefix over 32"
    "h3 --addr 192.168.0.3|no prefix"
    "bad/name|name with a slash"
    "abcdefghijklm|name over 12 bytes"
  )
  local c opts why
  for c in "${bad[@]}"; do
    IFS='|' read -r opts why <<<"$c"
    # shellcheck disable=SC2086
    "$APDEV" lanhost "$WORK/d" $opts -- true 2>/dev/null
    expect "refused: $why" 125 "$?"
  done
  check "no host made by a refused call" test ! -e "$WORK/d/.lanhosts/h3"
  check "no LAN link left by a refused call" not on_lan d ip link show lh-h3 2>/dev/null

  # A process started in a host keeps running there, out of the device's sight.
  host d h1 -- setsid bash -c 'exec -a lanhost-sleeper sleep 300' </dev/null >/dev/null 2>&1 &
  local i pid=
  for ((i = 0; i < 100; i++)); do pid=$(host_pid_of "lanhost-sleeper 300"); [ -n "$pid" ] && break; sleep 0.1; done
  check "host process runs after the call" test -n "$pid"
  expect "host sees only its own processes" "flock lanhost-sleeper ps" \
    "$(host d h1 -- ps -eo args --no-headers | awk '{ print $1 }' | sort | paste -sd ' ')"
  check "device does not see host processes" sh -c "! '$APDEV' exec '$WORK/d' -- ps -eo args | grep -q sleeper"
  "$APDEV" reboot "$WORK/d" || fatal "reboot failed"
  check "host process kept over a reboot" kill -0 "$pid"
  in_dev d ip addr add 192.168.0.254/24 dev eth0 || fatal "cannot address eth0 after reboot"
  check "host reaches the device after a reboot" host d h1 -- busybox ping -c 1 -W 5 192.168.0.254 >/dev/null
  stop d
  check "stop ends the host's processes" test -z "$(host_pid_of "lanhost-sleeper 300")"
  check "stop removes the hosts" test ! -e "$WORK/d/.lanhosts"

  # A device that dies without a stop takes its hosts along.
  start d
  host d h1 -- setsid bash -c 'exec -a lanhost-orphan sleep 300' </dev/null >/dev/null 2>&1 &
  for ((i = 0; i < 100; i++)); do pid=$(host_pid_of "lanhost-orphan 300"); [ -n "$pid" ] && break; sleep 0.1; done
  check "host process of the second start" test -n "$pid"
  kill -KILL "$(cat "$WORK/d/.device.pid")"
  for ((i = 0; i < 300; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  check "host processes end with a dead device" not kill -0 "$pid" 2>/dev/null
  "$APDEV" stop "$WORK/d"
}

# The switch chip's VLAN wiring: a host on VLAN 5 and the device's side of
# eth0.5 reach each other, a host on VLAN 1 reaches neither; over a reboot.
t_vlans() {
  local wire=$BUILD/tests/sandbox/vlanwire boot
  [ -x "$wire" ] || fatal "vlanwire is not built in $BUILD/tests/sandbox"
  start d
  for boot in 1 2; do
    if ((boot == 2)); then
      "$APDEV" reboot "$WORK/d" || fatal "reboot failed"
      check "reboot removes eth0.5" not in_dev d ip link show eth0.5 2>/dev/null
    fi
    in_dev d "$wire" add eth0 5 || fatal "cannot wire eth0.5 (boot $boot)"
    in_dev d ip addr add 10.5.0.1/24 dev eth0.5 && in_dev d ip link set eth0.5 up || fatal "cannot address eth0.5"
    check "VLAN 5 host reaches eth0.5 (boot $boot)" \
      host d v5 --vlan 5 --addr 10.5.0.50/24 -- busybox ping -c 1 -W 5 10.5.0.1 >/dev/null
    check "eth0.5 reaches the VLAN 5 host (boot $boot)" in_dev d busybox ping -c 1 -W 5 10.5.0.50 >/dev/null
    # Same subnet on the wrong segment: no frame of it may reach VLAN 5.
    check "VLAN 1 host does not reach eth0.5 (boot $boot)" \
      not host d v1 --vlan 1 --addr 10.5.0.51/24 -- busybox ping -c 2 -W 2 10.5.0.1 >/dev/null 2>&1
    check "VLAN 1 host does not reach the VLAN 5 host (boot $boot)" \
      not host d v1 -- busybox ping -c 2 -W 2 10.5.0.50 >/dev/null 2>&1
  done
  in_dev d "$wire" del eth0.5
  expect "del" 0 "$?"
  check "eth0.5 gone from the LAN side" not on_lan d ip link show eth0.5 2>/dev/null
  check "VLAN 5 host still on lanbr5" sh -c "'$APDEV' lan '$WORK/d' -- ip -o link show dev lh-v5 | grep -q ' master lanbr5 '"
  stop d
  check "host has no lanbr5" not ip link show lanbr5 2>/dev/null
}

declare -F "t_$GROUP" >/dev/null || fatal "no test group $GROUP"
"t_$GROUP"
echo "$GROUP: $passed passed, $failed failed"
((failed == 0))
