#!/usr/bin/env bash
# Runs the REST server rzeb on a simulated board, in the foreground, on port 6105.
#
# Usage: scripts/demo.sh [product name]   (default: ZB-EC112A, an EC board with GPIO and a watchdog)
#
# The server's root folder is ./demo-root of the repository (DEMO_ROOT moves it). The first run creates
# it: an "admin" account whose password is generated and printed once (only its MD5 digest is stored),
# the documentation from docs/, and the firmware status file. Later runs reuse it; delete
# demo-root/config/user.csv to get a new admin password. Stop the server with Ctrl-C.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEB_BUILD_DIR:-$here/build}
root=${DEMO_ROOT:-$here/demo-root}
port=6105

rzeb="$build/RemoteZEB/frame/rzeb"
zebtool="$build/tools/zebtool/zebtool"
if [ ! -x "$rzeb" ] || [ ! -x "$zebtool" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target rzeb zebtool
fi

product=${1:-ZB-EC112A}

umask 077
mkdir -p "$root/config" "$root/doc" "$root/fw" "$root/logs"
root=$(cd "$root" && pwd)
cp -R "$here/docs/." "$root/doc/"
[ -f "$root/fw/fw.cfg" ] || printf ',,,,,,\n' > "$root/fw/fw.cfg"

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
else
  password='<admin password>'
  echo "   The admin password was shown at the first run (remove $root/config/user.csv for a new one)."
fi
cat <<EOF

== try it from another terminal
   curl -s $url/qv/v1/scan/804173
   KEY=\$(curl -s -X POST $url/qv/v1/zeb/api/login -d '{"username":"admin","password":"$password"}' | sed -n 's/.*"apikey":"\\([^"]*\\)".*/\\1/p')
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/board
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/api/permission
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/gpio
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/gpio/1 -d '{"pins":[{"pinnum":3,"direction":"out","value":1}]}'
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/wdt -d '{"enabled":true,"timeout":30}'
   curl -s -H "X-API-Key: \$KEY" $url/qv/v1/zeb/wdt
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/wdt -d '{"enabled":false}'
   ZEBAPI_SIM=$product ZEBAPI_SIM_STATE=$root/board.state $zebtool sim get ec.ram.0x2C   # the EC's GPIO register
   curl -s -H "X-API-Key: \$KEY" -X POST $url/qv/v1/zeb/api/permission/add -d '{"username":"viewer","password":"change-me","permission":["read"]}'
   documentation: $url/index.html and $url/index.yaml

EOF
exec "$rzeb"
