#!/usr/bin/env bash
# The reference of the maximal boot's replay rate: FRR's `vtysh -f` applying N
# "ip route" lines into zebra and staticd, started here in network, mount and
# PID namespaces of their own (never as a service of the host; they end with
# the namespace). Prints the lines per second. Run as root.
# usage: wireless_frr_ref.sh [N]
set -euo pipefail
n=${1:-4733}
[ -x /usr/lib/frr/zebra ] && [ -x /usr/lib/frr/staticd ] && command -v vtysh >/dev/null ||
  { echo "wireless_frr_ref: Debian's frr package is not installed" >&2; exit 1; }
exec unshare --net --mount --pid --fork --mount-proc bash -s "$n" <<'INNER'
set -euo pipefail
n=$1
dir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$dir"' EXIT
# FRR's daemons and vtysh look for their files in /etc/frr and /var/run/frr:
# both are this namespace's own.
mount -t tmpfs tmpfs /var/run
mkdir -p /var/run/frr "$dir/etc"
mount --bind "$dir/etc" /etc/frr
: >/etc/frr/vtysh.conf
: >/etc/frr/zebra.conf
: >/etc/frr/staticd.conf
chown -R frr:frr /var/run/frr "$dir/etc"
ip link set lo up
for d in zebra staticd; do
  /usr/lib/frr/$d -u frr -g frr -P 0 -f /etc/frr/$d.conf -i /var/run/frr/$d.pid >"$dir/$d.log" 2>&1 &
done
for ((i = 0; i < 300; i++)); do
  [ -S /var/run/frr/zebra.vty ] && [ -S /var/run/frr/staticd.vty ] && break
  sleep 0.1
done
[ -S /var/run/frr/staticd.vty ] || { cat "$dir"/*.log; echo "wireless_frr_ref: daemons did not start" >&2; exit 1; }
for ((i = 0; i < n; i++)); do printf 'ip route 10.%d.%d.0/24 blackhole\n' $((i / 256)) $((i % 256)); done >"$dir/routes.conf"
start=$(date +%s%N)
vtysh -f "$dir/routes.conf" >"$dir/vtysh.out" 2>&1 || { head "$dir/vtysh.out"; exit 1; }
end=$(date +%s%N)
# staticd hands the routes to zebra after vtysh has returned.
for ((i = 0; i < 600; i++)); do
  got=$(vtysh -c "show ip route summary" | awk '$1 == "static" {print $2}')
  [ "${got:-0}" -ge "$n" ] && break
  sleep 0.1
done
installed=$(date +%s%N)
ms=$(((end - start) / 1000000)) all=$(((installed - start) / 1000000))
echo "FRR vtysh -f: $n ip route lines in $ms ms, $((n * 1000 / (ms > 0 ? ms : 1))) lines/s; all ${got:-0} in zebra after $all ms"
INNER
