#!/usr/bin/env bash
# Logins at the web server from the LAN side, over http and https: nothing
# behind the login without a session, the factory password changed first,
# one session at a time, logout, guests kept from admin names, the account
# change codes, no reply carrying a password; the controller's road by imicall.
# Usage: web_login_e2e.sh BUILD_DIR
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../support/device_e2e.sh"
e2e_init weblogin "$1"

AP=192.168.0.254
FACTORY_DIGEST=21232F297A57A5A743894A0E4A801FC3  # MD5 of "admin"
md5() { printf %s "$1" | md5sum | cut -d' ' -f1 | tr a-f A-F; }
# POST /login as $2 with password $3 over scheme $1: "STATUS COOKIE" (the cookie "-" when none).
login() {
  web_raw -o "$WORK/login" -D "$WORK/lhead" --data-urlencode "name=$2" --data-urlencode "password=$3" "$1://$AP/login"
  local status cookie
  status=$(head -1 "$WORK/lhead" | cut -d' ' -f2)
  cookie=$(tr -d '\r' <"$WORK/lhead" | sed -n 's/^Set-Cookie: \(sid=[0-9a-f]*\);.*/\1/p')
  echo "$status ${cookie:--}"
}
# Status of a call of name $3 over scheme $1 with cookie $2 ("-": none), form keys $4...; body in $WORK/body.
call() {
  local scheme=$1 cookie=$2 name=$3 args=()
  shift 3
  for kv in "$@"; do args+=(--data-urlencode "$kv"); done
  [ "$cookie" != - ] && args+=(-H "Cookie: $cookie")
  web_raw -o "$WORK/body" -D "$WORK/head" -w '%{http_code}' "${args[@]}" "$scheme://$AP/imi/$name"
  cat "$WORK/body" >>"$WORK/all-replies"
}
field() { jq -c "$1" <"$WORK/body" 2>/dev/null; }

e2e_start

# Nothing but the open names without a session; the private names never.
expect "no session" "401" "$(call http - imi_HttpLedGreenGet)"
expect "no session: reply" '"log in first"' "$(field .error)"
expect "a made-up cookie" "401" "$(call http sid=00112233445566778899aabbccddeeff imi_HttpLedGreenGet)"
expect "an empty cookie" "401" "$(call http sid= imi_HttpLedGreenGet)"
expect "open name" "200" "$(call http - imi_http_LoginDutInfo)"
for name in imi_http_LoginCheck imi_http_SessionAdd imi_http_SessionStateGet imi_http_setLoginError swLoginAuthentication; do
  expect "$name is not served" "404" "$(call http - "$name")"
done

# Failures in a row reach the login page's note once each.
read -r st _ <<<"$(login http admin wrong)"
expect "wrong password" 401 "$st"
read -r st _ <<<"$(login http nobody admin)"
expect "unknown name" 401 "$st"
call http - imi_http_LoginDutInfo >/dev/null
expect "failures in a row" 2 "$(field .error)"
call http - imi_http_LoginDutInfo >/dev/null
expect "the note is read once" 0 "$(field .error)"

# The factory password logs in only to change it.
read -r st forced <<<"$(login http admin admin)"
expect "factory login" "200 true" "$st $(jq -c .forceChange <"$WORK/login")"
expect "forced: other names" "403" "$(call http "$forced" imi_HttpLedGreenGet)"
expect "forced: reply" 'true' "$(field .forceChange)"
new=$(md5 N3w-pass)
expect "forced: confirm differs" "200 false -1" \
  "$(call http "$forced" imi_http_forceChpwd new_username=admin new_password="$new" confirm_password="$(md5 other)") $(field .success) $(field .errCode)"
expect "forced: change" "200 true 0" \
  "$(call http "$forced" imi_http_forceChpwd new_username=admin new_password="$new" confirm_password="$new") $(field .success) $(field .errCode)"
expect "forced: no password in the reply" '""' "$(field .data.curPwd)"
expect "after the change" "200" "$(call http "$forced" imi_HttpLedGreenGet)"
expect "forced change once only" "200 false -1" \
  "$(call http "$forced" imi_http_forceChpwd new_username=admin new_password="$FACTORY_DIGEST" confirm_password="$FACTORY_DIGEST") $(field .success) $(field .errCode)"
read -r st _ <<<"$(login http admin admin)"
expect "old password refused" 401 "$st"

# One session: a second login takes it; logout ends it.
read -r st first <<<"$(login http admin N3w-pass)"
expect "login" "200 true false" "$st $(jq -c .admin <"$WORK/login") $(jq -c .forceChange <"$WORK/login")"
expect "cookie flags" 1 "$(grep -c '^Set-Cookie: sid=[0-9a-f]\{32\}; Path=/; HttpOnly; SameSite=Strict' "$WORK/lhead")"
expect "first session" "200" "$(call http "$first" imi_HttpLedGreenGet)"
read -r st second <<<"$(login https admin N3w-pass)"
expect "https login" "200" "$st"
expect "https cookie is Secure" 1 "$(grep -c '^Set-Cookie: sid=.*; Secure' "$WORK/lhead")"
expect "the first session is gone" "401" "$(call http "$first" imi_HttpLedGreenGet)"
expect "second session over https" "200" "$(call https "$second" imi_HttpLedGreenGet)"
expect "and over http" "200" "$(call http "$second" imi_HttpLedGreenGet)"
expect "logout" 200 "$(web_raw -o "$WORK/body" -w '%{http_code}' -H "Cookie: $second" -d '' "https://$AP/logout")"
expect "after logout" "401" "$(call https "$second" imi_HttpLedGreenGet)"

# A guest reaches the user names, not the admin names.
cli "configure terminal" "user name visitor privilege guest secret 0 Guest-1" "end" >/dev/null
read -r st guest <<<"$(login http visitor Guest-1)"
expect "guest login" "200 false" "$st $(jq -c .admin <"$WORK/login")"
expect "guest: user name" "200" "$(call http "$guest" imi_HttpWebServerCtlGet)"
expect "guest: admin name" "403" "$(call http "$guest" imi_HttpLedGreenSet enable=1)"

# The account change codes.
read -r st admin <<<"$(login http admin N3w-pass)"
cur=$(md5 N3w-pass)
long=$(printf 'n%.0s' $(seq 65))
while IFS='|' read -r what want args; do
  # shellcheck disable=SC2086
  call http "$admin" imi_http_changeUserAccount $args >/dev/null
  expect "change: $what" "$want" "$(field .success) $(field .errCode)"
done <<EOF2
unknown name|false 41001|curUserName=ghost curPassword=$cur newPwd=$cur newUserName=admin
wrong password|false 41002|curUserName=admin curPassword=$(md5 wrong) newPwd=$cur newUserName=admin
short digest|false 41002|curUserName=admin curPassword=${cur:1} newPwd=$cur newUserName=admin
long new name|false 41004|curUserName=admin curPassword=$cur newPwd=$cur newUserName=$long
empty new name|false -1|curUserName=admin curPassword=$cur newPwd=$cur newUserName=
changed|true 0|curUserName=admin curPassword=$cur newPwd=$(md5 Third-1) newUserName=admin
EOF2
call http "$admin" imi_http_getUserAccount >/dev/null
expect "account read" '"admin" ""' "$(field .data.curUserName) $(field .data.curPwd)"

# The controller's road.
zor imi_keltocs_LoginCheck str:name=admin str:password="$(md5 Third-1)"
expect "controller login" 0 "$(cat "$WORK/result")"
zor imi_keltocs_LoginCheck str:name=admin str:password="$(md5 wrong)"
expect "controller wrong login" -1 "$(cat "$WORK/result")"
zor imi_keltocs_changeUserAccount str:curUserName=admin str:curPassword="$(md5 Third-1)" str:newPwd="$new" str:newUserName=admin
expect "controller change" 0 "$(cat "$WORK/result")"
zor imi_keltocs_getUserAccount
expect "controller read" "admin $new" "$(jq -r '.curUserName + " " + .curPassword' <"$WORK/body")"

expect "no web reply carries a password or digest" 0 \
  "$(grep -c -e N3w-pass -e Third-1 -e Guest-1 -e "$cur" -e "$new" -e "$(md5 Third-1)" "$WORK/all-replies")"

e2e_finish
