#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's walkthrough as a reader runs it, against demo boards (scripts/demo.sh).
#
# The walkthrough is every line of each indented code block that follows a `<!-- walkthrough -->` mark,
# in the README's order, in one shell. A block marked `<!-- walkthrough PRODUCT -->` runs against a demo
# of that board instead, logged in as its admin. `BOARD:6105` is the demo's address; the shell works in
# a folder laid out like the repository's top (`build` is the build folder, `demo-root` the demo's root);
# `read` lines read the demo's admin password, as a reader types it. Lines beginning with `{` are answers
# shown in the README, not commands. A curl line passes when the server answers below 400 (the status of
# every request is printed), any other line when it exits with 0; the first that does not ends the run,
# naming its README line.
#
# Usage: walkthrough.sh <repository> <build-dir>
set -euo pipefail
repo=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
readme=$repo/README.md
work=$(mktemp -d)
declare -A demo_pid=() demo_port=() demo_password=()
cleanup() {
  local pid
  for pid in "${demo_pid[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${demo_pid[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "walkthrough: $*" >&2
  exit 1
}

default_product=$(sed -n 's/^product=\${1:-\(.*\)}$/\1/p' "$repo/scripts/demo.sh")
[ -n "$default_product" ] || fail "no default product in scripts/demo.sh"
products=$(sed -n 's/^<!-- walkthrough \([A-Za-z0-9-]*\) -->$/\1/p' "$readme" | sort -u)
grep -q '^<!-- walkthrough -->$' "$readme" || fail "no <!-- walkthrough --> mark in $readme"

# Starts the demo of a product on a free port and waits until it answers; its admin password is what the
# demo printed. A port another program took meanwhile makes the server end at once: another port is tried,
# from a root without accounts, since the demo shows a password only when it creates the account.
start_demo() {
  local product=$1 root=$2 log=$work/demo-$1.log attempt port pid password
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    rm -f "$root/config/user.csv"
    DEMO_ROOT=$root DEMO_PORT=$port ZEB_BUILD_DIR=$build \
      bash "$repo/scripts/demo.sh" "$product" >"$log" 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 1 300); do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/qv/v1/scan/804173"; then
        password=$(sed -n 's/.*stored as a digest): \(.*\)$/\1/p' "$log")
        [ -n "$password" ] || { cat "$log" >&2; fail "the demo of $product printed no admin password"; }
        demo_pid[$product]=$pid
        demo_port[$product]=$port
        demo_password[$product]=$password
        return 0
      fi
      sleep 0.1
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cat "$log" >&2
  fail "the demo of $product did not start"
}

ln -s "$build" "$work/build"
start_demo "$default_product" "$work/demo-root"
for product in $products; do
  [ "$product" = "$default_product" ] || start_demo "$product" "$work/demo-$product"
done

# The walkthrough as one script: the helpers, then the marked blocks with their README line numbers.
script=$work/walkthrough.bash
{
  printf '__readme=%q\n' "$readme"
  cat <<'PRELUDE'
set -eE -o pipefail
__line=0
# Each command's first README line, as it runs.
__show() {
  __line=$1
  sed -n "${1}s/^    /+ /p" "$__readme" >&2
}
trap 'echo "walkthrough: README line $__line failed (status $?)" >&2; exit 1' ERR
# Every request's status on standard error; an answer of 400 or more fails the line.
curl() { command curl --fail-with-body --show-error --max-time 60 -w '%{stderr}   -> %{http_code}\n' "$@"; }
# A block of another board runs with that demo's key; the walkthrough's own key comes back after it.
__enter() {
  __saved_key=${KEY-}
  KEY=$(printf '{"username":"admin","password":"%s"}' "$2" |
        command curl -sS --fail-with-body -X POST "http://127.0.0.1:$1/qv/v1/zeb/api/login" -d @- | jq -r .apikey)
}
__leave() { KEY=$__saved_key; }
PRELUDE
  for product in $products $default_product; do
    printf '__port_%s=%s __password_%s=%q\n' "${product//-/_}" "${demo_port[$product]}" \
      "${product//-/_}" "${demo_password[$product]}"
  done
  awk -v default_product="$default_product" '
    function close_block() {
      if (in_block && product != "") print "__leave"
      in_block = 0; pending = 0
    }
    /^<!-- walkthrough( [A-Za-z0-9-]+)? -->$/ {
      close_block()
      pending = 1
      product = ($3 == "-->") ? "" : $3
      next
    }
    pending && !in_block && /^$/ { next }
    pending && /^    / {
      if (!in_block) {
        in_block = 1
        blocks++
        board = (product == "") ? default_product : product
        gsub(/-/, "_", board)
        port = "${__port_" board "}"
        if (product != "") print "__enter " port " \"${__password_" board "}\""
      }
      text = substr($0, 5)
      if (!continued && text ~ /^[{[]/) next
      if (!continued) print "__show " NR
      gsub(/BOARD:6105/, "127.0.0.1:" port, text)
      print text
      continued = (text ~ /(\\|\|)[ \t]*$/)
      next
    }
    in_block { close_block() }
    END {
      close_block()
      if (blocks == 0) exit 1
    }
  ' "$readme"
  echo 'echo "walkthrough: every line passed"'
} >"$script" || fail "no walkthrough block found in $readme"

echo "== the walkthrough: $(grep -c '^__show ' "$script") commands from $readme"
cd "$work"
bash "$script" <<<"${demo_password[$default_product]}" 2>&1 || {
  status=$?
  for product in "${!demo_pid[@]}"; do
    echo "== the demo of $product:" >&2
    tail -n 20 "$work/demo-$product.log" >&2
  done
  exit "$status"
}
