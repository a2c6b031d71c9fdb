# ctlsim as the controller of a device test (sourced after device_e2e.sh and
# e2e_init): its key pair, its start on the LAN side with a transcript, and
# queries of that transcript.
#   CTL_WAIT_TENTHS  hang guard of until_true in tenths of a second (1200)

CTLSIM=$BUILD/tools/ctlsim/ctlsim
FIFO=$WORK/ctl.fifo
ctl_pid=

# A key pair made here; the public half becomes the device's controller key.
ctl_keys() {
  "$CTLSIM" keygen "$WORK" >/dev/null || fatal "keygen"
  mkdir -p "$RUN/rwfs"
  cp "$WORK/controller_pub.pem" "$RUN/rwfs/controller_pub.pem"
}
ctl_stop() {
  [ -n "$ctl_pid" ] && kill "$ctl_pid" 2>/dev/null
  ctl_pid=
}
e2e_cleanup_more() { ctl_stop; }
# ctlsim with transcript $WORK/ctl-$1.log (LOG) and the options $2...
ctl_start() {
  local name=$1 i
  shift
  ctl_stop
  LOG=$WORK/ctl-$name.log
  : >"$LOG"
  "$APDEV" lan "$RUN" -- "$CTLSIM" ctl --key "$WORK/controller.key" --log "$LOG" --control "$FIFO" "$@" \
    >"$WORK/ctl-$name.out" 2>&1 &
  for ((i = 0; i < 200; i++)); do
    ctl_pid=$(sed -n 's/.*"event":"listening".*"pid":\([0-9]*\).*/\1/p' "$LOG" 2>/dev/null)
    [ -n "$ctl_pid" ] && return 0
    sleep 0.1
  done
  fatal "ctlsim $name did not start: $(cat "$WORK/ctl-$name.out")"
}
# A control line to the running ctlsim.
ctl() { echo "$*" >"$FIFO"; }
# Transcript queries: jq over the lines of $LOG as one array.
tq() { jq -c -s "$1" "$LOG" 2>/dev/null; }
# The texts of the frames on connection $1, direction $2, parsed.
frames() { tq "[.[] | select(.conn==\"$1\" and .dir==\"$2\") | .text | fromjson? ]"; }
# Waits until jq filter $1 over the transcript gives true.
until_true() {
  local i
  for ((i = 0; i < ${CTL_WAIT_TENTHS:-1200}; i++)); do
    [ "$(tq "$1")" = true ] && return 0
    sleep 0.1
  done
  return 1
}
# The configuration version file's bytes in hexadecimal.
version_file() { in_dev od -An -tx1 /mnt/rwfs/cs_cfg_version 2>/dev/null | tr -s ' ' | sed 's/^ //;s/ $//'; }
zorlog() { in_dev cat /tmp/zor.log 2>/dev/null; }
