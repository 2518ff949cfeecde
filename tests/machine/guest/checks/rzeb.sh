# SPDX-License-Identifier: MIT
# rzeb on the real provider, asked on loopback with busybox wget after a login, as a client would. The
# password (made here) and the key stay out of the transcript.

rzeb_port=6105
rzeb_home=/run/rzeb

# A root folder with an admin account and the documents the server needs; the login request's body in
# a file only root reads.
rzeb_root() {
  mkdir -p "$rzeb_home/config" "$rzeb_home/logs" "$rzeb_home/fw"
  : >"$rzeb_home/config/user.csv"
  [ -e "$rzeb_home/doc" ] || ln -s /usr/share/zeb/doc "$rzeb_home/doc"
  password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  RZEB_ROOT=$rzeb_home rzeb -a admin "$password" 4 >/dev/null || return 1
  (umask 077 && printf '{"username":"admin","password":"%s"}' "$password" >/tmp/login.json)
}

rzeb_url() {
  echo "http://127.0.0.1:$rzeb_port$1"
}

# Waits up to a minute for the server's discovery path; fails as soon as the server is gone.
rzeb_wait() {
  _tries=0
  until wget -q -O /dev/null "$(rzeb_url /qv/v1/scan/804173)" 2>/dev/null; do
    _tries=$((_tries + 1))
    if [ "$_tries" -gt 60 ] || ! kill -0 "$1" 2>/dev/null; then
      echo "rzeb did not start:"
      cat "$rzeb_home/console.log"
      return 1
    fi
    sleep 1
  done
}

# GET PATH with the key; the body in $out.
rzeb_get() {
  run_as "GET $1 (with the key)" wget -q -O - --header "X-API-Key: $key" "$(rzeb_url "$1")"
}

rzeb_served() {
  run_as "POST /qv/v1/zeb/api/login (admin)" wget -q -O /tmp/login.answer --post-file /tmp/login.json \
    "$(rzeb_url /qv/v1/zeb/api/login)"
  key=$(sed -n 's/.*"apikey":"\([^"]*\)".*/\1/p' /tmp/login.answer)
  [ -n "$key" ] || { echo "no key in the login answer"; return 1; }
  rzeb_get /qv/v1/zeb/board
  [ "$rc" -eq 0 ] && has "\"name\":\"$board_name\"" || return 1
  rzeb_get /qv/v1/zeb/metrics
  [ "$rc" -eq 0 ] && has "^zeb_reading_ok\\{board=\"$board_name\"" || return 1
}

rzeb_answers() {
  rzeb_root || { echo "could not make the root folder"; return 1; }
  RZEB_ROOT=$rzeb_home RZEB_LISTEN=127.0.0.1 rzeb >"$rzeb_home/console.log" 2>&1 &
  server=$!
  result=0
  rzeb_wait "$server" && rzeb_served || result=1
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -f /tmp/login.json /tmp/login.answer
  return "$result"
}
