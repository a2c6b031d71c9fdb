#!/usr/bin/env bash
# Makes a private FreeRADIUS configuration in DIR/raddb from the installed one:
# one PAP site listening on ADDR:PORT, one client CLIENT with SECRET, its own
# log and run folders, no reject delay, running as the caller (no user switch).
# Users: alice/wonderland, and bob/builder only from station 00-11-22-33-44-55.
#   freeradius_conf.sh DIR ADDR PORT CLIENT SECRET
set -euo pipefail
dir=$1 addr=$2 port=$3 client=$4 secret=$5
src=/etc/freeradius/3.0
raddb=$dir/raddb
rm -rf "$raddb"
mkdir -p "$raddb/mods-enabled" "$raddb/sites-enabled" "$dir/log" "$dir/run"
cp -a "$src/dictionary" "$src/policy.d" "$src/templates.conf" "$src/trigger.conf" "$src/mods-config" "$raddb/"
# Only the modules a PAP check needs.
for m in always files pap; do cp -L "$src/mods-enabled/$m" "$raddb/mods-enabled/$m"; done
sed -e "s|^raddbdir = .*|raddbdir = $raddb|" \
    -e "s|^logdir = .*|logdir = $dir/log|" \
    -e "s|^run_dir = .*|run_dir = $dir/run|" \
    -e '/^\s*user = freerad/d' -e '/^\s*group = freerad/d' \
    -e 's|^\(\s*reject_delay = \).*|\10|' \
    -e '/^\$INCLUDE proxy.conf/d' \
    "$src/radiusd.conf" >"$raddb/radiusd.conf"
sed -i 's|^\(\s*proxy_requests\s*=\s*\).*|\1no|' "$raddb/radiusd.conf"
cat >"$raddb/clients.conf" <<CONF
client device {
	ipaddr = $client
	secret = $secret
	require_message_authenticator = no
}
CONF
cat >"$raddb/sites-enabled/default" <<CONF
server default {
	listen {
		type = auth
		ipaddr = $addr
		port = $port
	}
	authorize {
		files
		pap
	}
	authenticate {
		Auth-Type PAP {
			pap
		}
	}
	post-auth {
	}
}
CONF
cat >"$raddb/mods-config/files/authorize" <<'CONF'
alice	Cleartext-Password := "wonderland"

bob	Calling-Station-Id == "00-11-22-33-44-55", Cleartext-Password := "builder"
CONF
