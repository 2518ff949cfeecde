#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the REST server rzeb on a simulated board, in the foreground, on port 6105 (DEMO_PORT chooses
# another, for a second demo or a test beside a running one).
#
# Usage: scripts/demo.sh [product name]   (default: ZB-EC112A, an EC board with GPIO and a watchdog)
#
# The server's root folder is ./demo-root of the repository (DEMO_ROOT moves it). The first run creates
# it: an "admin" account whose password is generated and printed once (only its MD5 digest is stored),
# the documentation from docs/, the firmware status file and stand-in flash tools (fw/tools: they
# record what they are asked in fw/tools/requests.log and flash nothing). Later runs reuse it; delete
# demo-root/config/user.csv to get a new admin password. Stop the server with Ctrl-C.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEB_BUILD_DIR:-$here/build}
root=${DEMO_ROOT:-$here/demo-root}
port=${DEMO_PORT:-6105}

rzeb="$build/RemoteZEB/frame/rzeb"
zebtool="$build/tools/zebtool/zebtool"
if [ ! -x "$rzeb" ] || [ ! -x "$zebtool" ]; then
  # shellcheck source=lib/build.sh
  . "$here/scripts/lib/build.sh"
  # The test run's configuration, so that the demo and the tests share one build folder.
  zeb_configure_release "$here" "$build"
  cmake --build "$build" -j"$jobs" --target rzeb zebtool
fi

product=${1:-ZB-EC112A}

umask 077
mkdir -p "$root/config" "$root/doc" "$root/fw" "$root/logs"
root=$(cd "$root" && pwd)
# The documentation with Swagger UI (from web/node_modules, which scripts/deps.sh installs).
bash "$here/web/stage-docs.sh" "$root/doc"
[ -f "$root/fw/fw.cfg" ] || printf ',,,,,,\n' > "$root/fw/fw.cfg"
# Stand-ins for the board's flash tools: they record what they were asked in fw/tools/requests.log and
# flash nothing. Tools put there by hand are kept.
mkdir -p "$root/fw/tools"
for tool in fwAFUWINx64.exe fwecburnwinx64.exe; do
  [ -e "$root/fw/tools/$tool" ] || install -m 0750 "$here/scripts/demo/flash-tool.sh" "$root/fw/tools/$tool"
done

password=""
if [ ! -s "$root/config/user.csv" ]; then
  password=$(openssl rand -base64 24 | tr -dc 'A-Za-z0-9' | head -c 20)
  # The password goes to openssl on standard input, never on a command line others could see.
  digest=$(printf '%s' "$password" | openssl dgst -md5 -r | cut -d ' ' -f 1)
  printf 'admin,%s,4\n' "$digest" > "$root/config/user.csv"
fi

export RZEB_ROOT="$root"
export ZEBAPI_SIM="$product"
# One simulated board shared with zebtool: ZEBAPI_SIM_STATE=... zebtool sim get/set while it runs.
export ZEBAPI_SIM_STATE="$root/board.state"
export ZEBAPI_LOCK_DIR=${ZEBAPI_LOCK_DIR:-$root}
export RZEB_POWER_SIMULATE=1
# The demo board answers this machine only; RZEB_LISTEN=0.0.0.0 bash scripts/demo.sh shows it to the network.
export RZEB_LISTEN=${RZEB_LISTEN:-127.0.0.1}

url="http://127.0.0.1:$port"
echo "== rzeb demo: simulated board \"$product\", root $root"
if [ -n "$password" ]; then
  echo
  echo "   New admin account. Password (shown only now, stored as a digest): $password"
  login_body="'{\"username\":\"admin\",\"password\":\"$password\"}'"
else
  # Only the digest is kept, so the password cannot be shown again.
  echo
  echo "   The admin password was shown at the first run. For a new one, stop the demo, remove"
  echo "   $root/config/user.csv and run it again. The login below reads it from \$ADMIN_PASSWORD."
  login_body="\"{\\\"username\\\":\\\"admin\\\",\\\"password\\\":\\\"\$ADMIN_PASSWORD\\\"}\""
fi
# zebtool reaches the same board as the server only with the same state file and lock folder: the lock
# keeps the two from interleaving their accesses to the board.
sim_env="ZEBAPI_SIM=$(printf %q "$product") ZEBAPI_SIM_STATE=$(printf %q "$ZEBAPI_SIM_STATE")"
sim_env+=" ZEBAPI_LOCK_DIR=$(printf %q "$ZEBAPI_LOCK_DIR") $(printf %q "$zebtool")"
cat <<EOF

== try it from another terminal
   curl -s $url/qv/v1/scan/804173
   KEY=\$(curl -s -X POST $url/qv/v1/zeb/api/login -d $login_body | sed -n 's/.*"apikey":"\\([^"]*\\)".*/\\1/p')
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/board
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/api/permission
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/gpio
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/gpio/1 -d '{"pins":[{"pinnum":3,"direction":"out","value":1}]}'
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/wdt -d '{"enabled":true,"timeout":30}'
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/wdt
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/wdt -d '{"enabled":false}'
   $sim_env gpio read 1
   $sim_env sim get ec.ram.0x2C   # the EC's GPIO register
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/api/permission/add -d '{"username":"viewer","password":"change-me","permission":["read"]}'
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/api/logout -d ''
   dashboard: $url/index.html   Swagger UI: $url/swagger-ui/   description: $url/index.yaml
   Ctrl-C stops the server (a watchdog it keeps is disarmed first)

EOF
exec "$rzeb" -s "$port"
